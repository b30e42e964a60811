// Every message of the archiver, in Japanese and in English, and the stream
// it belongs on. One table holds both texts of each message, so that the two
// languages cannot drift apart: a test checks that every message has both
// and that their conversions agree.
#ifndef TESSARC_APP_MESSAGES_H_
#define TESSARC_APP_MESSAGES_H_

#include <cstdarg>

#include "platform/text.h"

enum MessageId : unsigned {
  // The driver.
  msgBanner,
  msgUsage,
  msgSyntaxError,
  msgNoDestination,
  msgNoSource,
  msgTooManyArguments,
  msgUnrepresentableArgument,
  msgOutOfMemory,
  // Both flows.
  msgDone,
  msgDoneTime,
  msgRunInterrupted,
  // Packing.
  msgPackProgress,
  msgPackCannotOpen,
  msgPackCannotOpenBecause,
  msgPackCannotLoadList,
  msgHeaderFailed,
  msgCannotAddEntry,
  msgDirectoryFailed,
  msgPackInterrupted,
  msgListWriteFailed,
  msgNotAnArchive,
  msgNotAListFile,
  msgArchiveItself,
  msgPasswordsWouldBeLost,
  msgPasswordWithoutCipher,
  msgCipherWithoutPassword,
  msgNoCurrentDirectory,
  msgNoPassword,
  msgNothingMatches,
  msgCannotReadDirectory,
  msgUnrepresentableName,
  msgNameTaken,
  msgStandIn,
  msgStandInsMade,
  msgPlainLinkFollowed,
  msgPlainLinkLeftOut,
  msgPlainLinksFollowed,
  msgDanglingLink,
  msgLinkLoop,
  msgPackTooDeep,
  msgNotStored,
  msgArchiveWriteFailed,
  msgEarlierArchiveKept,
  msgFileChanged,
  // Extraction.
  msgExtractProgress,
  msgExtractCannotOpen,
  msgExtractCannotOpenBecause,
  msgExtractCannotLoadList,
  msgCannotOpenArchive,
  msgArchiveIncomplete,
  msgNameClash,
  msgCannotEnter,
  msgCannotOpenRecord,
  msgRecordMissing,
  msgDamaged,
  msgWrongPassword,
  msgExtraDamaged,
  msgUnsafeRealName,
  msgRealNameTaken,
  msgLinkNotCreated,
  msgCannotRestore,
  msgKept,
  msgNothingSelected,
  msgSalvageFailures,
  msgEntryDamaged,
  msgEntryTooDeep,
  msgBadName,
  msgLinkWithoutTarget,
  msgUnknownEncodeType,
  msgWriteFailedBecause,
  // Listing and testing.
  msgListedEntry,
  msgListTotal,
  msgLevelUnreadable,
  msgTestDamaged,
  msgTestWrongPassword,
  msgTestRecordMissing,
  msgTestCannotOpen,
  msgTestNameClash,
  msgTestEntryDamaged,
  msgTestEntryTooDeep,
  msgListDamaged,
  msgListTooDeep,
  msgTestSummary,
  msgKindNotStored,
  msgPlainKindLeftOut,
  msgAttributesTooLarge,
  msgHardLinkTargetMissing,
  msgHardLinkNotMade,
  msgSpecialNotMade,
  msgDeviceNeedsSuperuser,
  msgAttributesRefused,
  // Changing an archive, and pipes.
  msgChangeSummary,
  msgArchiveReplaced,
  msgRecordNotKept,
  msgRecordRecoded,
  msgEntryRemoved,
  msgSyncSkipped,
  msgUpdateRefusesList,
  msgArchiveUnchanged,
  msgTerminalInput,
  msgTerminalOutput,
  msgBuiltIn,
  msgStandardOutputFailed,
  msgCount
};

// What a step returns when it has nothing to report.
constexpr MessageId kNoMessage = msgCount;

enum MessageLanguage { languageJapanese, languageEnglish };

// The text of a message (UTF-16, with printf conversions) in a language.
const char16_t* GetMessageText(MessageId id, MessageLanguage language);
// True for errors and warnings, which go to standard error; the banner,
// usage, progress and completion lines go to standard output.
bool IsErrorMessage(MessageId id);

// The language of this run's messages: the system's choice (see
// platform::UserPrefersJapanese), asked once.
MessageLanguage GetMessageLanguage();

// Prints a message in this run's language on its stream, formatted with the
// arguments (code page 932 text for %s), written whole and flushed at once,
// so that a terminal, or both streams sent to one file, shows the lines in
// the order they happened.
void Say(MessageId id, ...);
// Say on the stream given, whatever the message's own.
void SayOn(platform::ConsoleStream stream, MessageId id, ...);

// Prints the one line that says the run stopped at the user's request and
// returns the exit code for it; 0, printing nothing, when no request came.
int ReportInterruption();

#endif  // TESSARC_APP_MESSAGES_H_
