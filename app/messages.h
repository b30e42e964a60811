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
  msgUnknownOption,
  msgOptionNeedsValue,
  msgBadOptionValue,
  msgPasswordOutsideShiftJis,
  msgNoDestinationAfter,
  msgUnrepresentableArgument,
  msgOutOfMemory,
  // Both flows.
  msgDone,
  msgDoneTime,
  msgDoneVerbose,
  msgSummaryPack,
  msgSummaryExtract,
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
  msgTargetNotCreated,
  msgTargetNotDirectory,
  msgNotATessarcArchive,
  msgArchiveDamaged,
  msgArchiveNotAFile,
  msgArchiveIsDirectory,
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
  // Sealed files and their passwords.
  msgSealUnavailable,
  msgSealEntryUnavailable,
  msgSealMixed,
  msgSealWrongPassword,
  msgSealDamaged,
  msgSealTampered,
  msgSealNoMemory,
  msgTestSealWrongPassword,
  msgTestSealDamaged,
  msgTestSealTampered,
  msgPasswordPrompt,
  msgPasswordPromptAgain,
  msgPasswordMismatch,
  msgPassFileUnreadable,
  msgPasswordNotText,
  msgSealStartFailed,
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

// How much the console says: errors only ("/q"), the default, or the
// per-file details too ("/v").
enum Verbosity { verbosityQuiet, verbosityNormal, verbosityVerbose };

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
// the order they happened. Under "/q" only errors and warnings are printed
// (and the lines a listing or the usage exists for). A line feed that
// begins a message (to end a progress line) is the console's to write: it
// ends a progress line itself.
void Say(MessageId id, ...);
// Say on the stream given, whatever the message's own.
void SayOn(platform::ConsoleStream stream, MessageId id, ...);

// How much this run says; verbosityNormal until set. Setting it also starts
// the clock of the summary.
void SetVerbosity(Verbosity verbosity);
Verbosity GetVerbosity();

// The progress line (msgPackProgress or msgExtractProgress) of the file
// shown, done of total bytes: only on a terminal and not under "/q", at
// most about ten times a second, rewritten in place (see ConsoleProgress).
void ShowProgress(MessageId id, const char* shown, uint64_t done, uint64_t total);

// Counts a file whose completion line was printed, of bytes plain bytes,
// for the summary.
void CountCompletedFile(uint64_t bytes);
// The summary of a run (msgSummaryPack or msgSummaryExtract) with the files
// counted, their plain bytes, the archive's bytes and the time since
// SetVerbosity: under "/v", and by default on a terminal (a script's
// output stays one line per file).
void SaySummary(MessageId id, uint64_t archiveBytes);

// The exit codes: a script can tell a run that went on past some files
// from one that could not run at all. A stop at the user's request exits
// with 128 plus the signal's number (130, 143).
enum ExitCode : int {
  exitSuccess = 0,
  exitSomeFailed = 1,  // some files were not stored, extracted or verified
  exitFatal = 2,  // usage, an archive that cannot be opened, damage that stops the run, a full disk
};

// Prints the one line that says the run stopped at the user's request and
// returns the exit code for it; 0, printing nothing, when no request came.
int ReportInterruption();

#endif  // TESSARC_APP_MESSAGES_H_
