/*
 * Keeps the program's message texts in one table, in Japanese and English, and prints them through
 * one filter. Say and SayOn both end in SayV, which drops what quiet mode hides, has PrintedText
 * pick the text in the run's language, and passes it with its arguments to the console. Progress
 * lines take a path of their own through ShowProgress. One RunState holds the verbosity, the start
 * time and the totals: SetVerbosity sets the first two and has to run before the work it times,
 * CountCompletedFile adds to the totals, and SaySummary reads them at the end.
 */
#include "app/messages.h"

#include "app/console.h"
#include "platform/clock.h"
#include "platform/interrupt.h"
#include "platform/text.h"

namespace {

// One row of the table. A new message needs a MessageId and a row at the same position; the two
// static_asserts below stop the build when the counts or the places differ.
struct Message {
  // Repeats the row's own index. Lookups go by position and do not read it; RowsInOrder compares
  // it.
  MessageId id;
  // Decides two things: Say sends a true row to the error stream, and SayV prints it even in quiet
  // mode. It covers more than failures: msgArchiveReplaced is a notice, yet true, and still shows
  // under /q, while msgKept is false and disappears.
  bool isError;
  // Both texts are formats filled from the same argument list, so their placeholders must agree in
  // number, type and order. For msgDone a caller passes a string and two unsigned long long values
  // whichever text is picked; reordering them in one language alone would make that text read the
  // wrong arguments. A percent sign to be printed is written %%.
  const char16_t* japanese;
  const char16_t* english;
};

// In the order of MessageId. Sizes and byte counts go out as unsigned long
// long (%llu): files and archives pass 4 GiB. Messages that follow a progress line begin with a
// line feed, to end it.
constexpr Message kMessages[] = {
    {msgBanner, false,
     u"テッサアーカイバ version 1.0b\n"
     u"Copyright (C) 2026 tessarc developers\n"
     u"\n",
     u"tessarc archiver version 1.0b\n"
     u"Copyright (C) 2026 tessarc developers\n"
     u"\n"},
    {msgUsage, false,
     u"書式 : tessarc [options] [<source-file>] <destination>\n"
     u"\n"
     u"options;\n"
     u"\t/p               : アーカイブ化します\n"
     u"\t/x               : アーカイブを展開します\n"
     u"\t/r               : 自動的に圧縮を無効化しない\n"
     u"\t/pass <password> : パスワードを設定します\n"
     u"\t/gp              : アーカイブ化の際、自動的にパスワードを生成します\n"
     u"\t/l <list-file>   : リストファイルを指定します\n"
     u"\t/d               : サブディレクトリもアーカイブ化します\n"
     u"\t/raw             : 生データのままアーカイブ化します\n"
     u"\t/zelka           : 圧縮してアーカイブ化します\n"
     u"\t/bshf            : 暗号化してアーカイブ化します\n"
     u"\t/zelka_bshf      : 圧縮＆暗号化してアーカイブ化します\n"
     u"\t/zelka2          : 高圧縮 (ZELKA2) してアーカイブ化します\n"
     u"\t/seal            : 認証付き暗号で封印してアーカイブ化します（安全な暗号）\n"
     u"\t/zelka_seal      : 圧縮して認証付き暗号で封印してアーカイブ化します\n"
     u"\t/zelka2_seal     : 高圧縮 (ZELKA2) して認証付き暗号で封印してアーカイブ化します\n"
     u"\t/passfile <file> : パスワードをファイルの最初の行から読みます\n"
     u"\t/time            : 圧縮・展開に要した時間を計測します。\n"
     u"\t/q               : エラーと警告だけを表示します（バナーも表示しません）\n"
     u"\t/v               : ファイルごとの詳細と、最後にまとめを表示します\n"
     u"\t/paths           : パターンのディレクトリをアーカイブ内のパスとして残します\n"
     u"\t/j <count>       : 同時に処理するファイルの数を指定します（既定はプロセッサの数）\n"
     u"\t/list            : アーカイブの中身を一覧表示します\n"
     u"\t/json            : 一覧を一行に一つの JSON オブジェクトで表示します\n"
     u"\t/test            : 展開せずに、すべてのファイルを検査します\n"
     u"\t/ex <pattern>    : この名前のファイルとディレクトリをアーカイブ化しません（複数可）\n"
     u"\t/keep            : 展開の際、既にあるファイルを上書きしません\n"
     u"\t/salvage         : 展開の際、壊れたファイルがあっても残りを展開します\n"
     u"\t<path>...        : 展開の際、アーカイブ内のパスで展開するものを選びます\n"
     u"\t/plain           : 付加情報（属性・時刻・リンク・元の名前）なしでアーカイブ化します\n"
     u"\t/follow          : シンボリックリンクの指す先をアーカイブ化します\n"
     u"\t/numeric         : 展開の際、所有者を名前ではなく番号で復元します\n"
     u"\t/noattr          : 拡張属性（ACL を含む）をアーカイブ化・復元しません\n"
     u"\t/u               : 既存のアーカイブを更新します（変わっていないファイルはそのまま写します）\n"
     u"\t/sync            : /u の際、なくなったファイルのエントリを削除します\n"
     u"\t/delete <archive> <path>... : アーカイブからエントリを削除します\n"
     u"\t-                : アーカイブ名の代わりに標準出力（アーカイブ化）・標準入力（展開）を使います\n"
     u"\t/best            : 時間をかけて、より小さく圧縮します\n"
     u"\n"
     u"source-file;\n"
     u"　アーカイブファイル名、又はアーカイブ化するファイル名を指定します。\n"
     u"　アーカイブ化の際には、ワールドカードを使用できます。\n"
     u"　アーカイブ化の際に /l を指定していると、リストファイルを使ってアーカイブ化します。\n"
     u"\n"
     u"destination;\n"
     u"　ファイルの展開先ディレクトリ、又はアーカイブファイル名を指定します。\n"
     u"\n",
     u"Usage : tessarc [options] [<source-file>] <destination>\n"
     u"\n"
     u"options;\n"
     u"\t/p               : pack files into an archive\n"
     u"\t/x               : extract an archive\n"
     u"\t/r               : never fall back to storing a file uncompressed\n"
     u"\t/pass <password> : set the password\n"
     u"\t/gp              : generate a password for every packed file\n"
     u"\t/l <list-file>   : name a list file\n"
     u"\t/d               : pack subdirectories too\n"
     u"\t/raw             : store files as they are\n"
     u"\t/zelka           : compress files\n"
     u"\t/bshf            : encipher files\n"
     u"\t/zelka_bshf      : compress and encipher files\n"
     u"\t/zelka2          : compress files smaller (ZELKA2, slower)\n"
     u"\t/seal            : seal files with authenticated encryption (secure)\n"
     u"\t/zelka_seal      : compress, then seal files\n"
     u"\t/zelka2_seal     : compress smaller (ZELKA2), then seal files\n"
     u"\t/passfile <file> : read the password from the file's first line\n"
     u"\t/time            : measure the time each file takes\n"
     u"\t/q               : print errors and warnings only (no banner)\n"
     u"\t/v               : print each file's bytes and time, and a summary\n"
     u"\t/paths           : keep a pattern's folders as paths in the archive\n"
     u"\t/j <count>       : files to process at once (default: the processors)\n"
     u"\t/list            : list the entries of an archive\n"
     u"\t/json            : list them as JSON, one object per line\n"
     u"\t/test            : verify every file of an archive without extracting\n"
     u"\t/ex <pattern>    : leave out files and directories of this name (repeatable)\n"
     u"\t/keep            : when extracting, never replace an existing file\n"
     u"\t/salvage         : when extracting, go on after a damaged file\n"
     u"\t<path>...        : when extracting, the paths inside the archive to extract\n"
     u"\t/plain           : pack without extra data (modes, times, links, real names)\n"
     u"\t/follow          : pack what symbolic links point to, not the links\n"
     u"\t/numeric         : when extracting, restore owners by number, not by name\n"
     u"\t/noattr          : neither pack nor restore extended attributes (ACLs too)\n"
     u"\t/u               : update an existing archive (unchanged files are copied as they are)\n"
     u"\t/sync            : with /u, remove the entries whose files are gone\n"
     u"\t/delete <archive> <path>... : remove entries from an archive\n"
     u"\t-                : as the archive: standard output (packing), standard input (reading)\n"
     u"\t/best            : compress harder: smaller, and slower to pack\n"
     u"\n"
     u"source-file;\n"
     u"  The archive to extract, or the files to pack.\n"
     u"  When packing, wildcards may be used (quote them for the shell).\n"
     u"  When packing with /l, the list file names the files to pack.\n"
     u"\n"
     u"destination;\n"
     u"  The directory to extract into, or the archive to create.\n"
     u"\n"},
    {msgSyntaxError, true, u"書式が不正です。/? で書式を確認してください。\n",
     u"Invalid command line. See /? for the usage.\n"},
    {msgNoDestination, true, u"出力ファイル名が指定されていません。\n",
     u"No source and no destination were given: name the files to pack and the archive to create.\n"},
    {msgNoSource, true, u"入力ファイル名が指定されていません。\n", u"No archive was given.\n"},
    {msgTooManyArguments, true,
     u"引数が多すぎます。シェルがワイルドカードを展開した可能性があります。パターンは '*.txt' のように引用符で囲んでください。\n",
     u"Too many arguments: the shell probably expanded a wildcard. Quote the pattern, as in '*.txt'.\n"},
    {msgUnknownOption, true, u"%s は不明なオプションです。/? で書式を確認してください。\n",
     u"Unknown option %s. See /? for the usage (\"--\" ends the options).\n"},
    {msgOptionNeedsValue, true, u"%s オプションには値が必要です。/? で書式を確認してください。\n",
     u"The option %s needs a value. See /? for the usage.\n"},
    {msgBadOptionValue, true, u"%s オプションの値が不正です。/? で書式を確認してください。\n",
     u"The value of the option %s is not valid. See /? for the usage.\n"},
    {msgPasswordOutsideShiftJis, true,
     u"%s のパスワードに、シフトJISで表せない文字が含まれています（暗号はシフトJISのバイトを使います）。\n",
     u"The password of %s holds a character that Shift_JIS cannot represent (the cipher takes Shift_JIS bytes).\n"},
    {msgNoDestinationAfter, true,
     u"%s の後に出力先（アーカイブファイル名、又は展開先ディレクトリ）が指定されていません。\n",
     u"No destination was given after %s: name the archive to create, or the folder to extract into.\n"},
    {msgUnrepresentableArgument, true,
     u"%d 番目の引数に、シフトJISで表せない文字が含まれています。\n",
     u"Argument %d holds a character that Shift_JIS cannot represent.\n"},
    {msgOutOfMemory, true, u"メモリが不足しています。\n", u"Out of memory.\n"},
    {msgDone, false, u"%s : 書き出し完了しました %llu/%llu [bytes]\n",
     u"%s : done %llu/%llu [bytes]\n"},
    {msgDoneTime, false, u"%s : 書き出し完了しました : %.2f [msec]\n",
     u"%s : done : %.2f [msec]\n"},
    {msgDoneVerbose, false, u"%s : 書き出し完了しました %llu/%llu [bytes] : %.2f [msec]\n",
     u"%s : done %llu/%llu [bytes] : %.2f [msec]\n"},
    {msgSummaryPack, false,
     u"%u 個のファイル、%llu バイトを %llu バイトに格納しました（%.1f%%）、%.2f 秒\n",
     u"%u files, %llu bytes in, %llu bytes out (%.1f%%), %.2f s\n"},
    {msgSummaryExtract, false,
     u"%u 個のファイル、%llu バイトから %llu バイトを展開しました（%.1f%%）、%.2f 秒\n",
     u"%u files, %llu bytes in, %llu bytes out (%.1f%%), %.2f s\n"},
    {msgRunInterrupted, true, u"\n中断の要求を受けたため、処理を中止しました。\n",
     u"\nStopped at the user's request.\n"},
    {msgPackProgress, false, u"%s : 書き出し中です… %3u%% %s / %s  %s/s  残り %s",
     u"%s : packing... %3u%% %s of %s  %s/s  time left %s"},
    {msgPackCannotOpen, true, u"%s を開けませんでした。\n", u"Cannot open %s.\n"},
    {msgPackCannotOpenBecause, true, u"%s を開けませんでした（%s）。\n", u"Cannot open %s (%s).\n"},
    {msgPackCannotLoadList, true, u"%s を読み込めませんでした。\n",
     u"Cannot read the list file %s.\n"},
    {msgHeaderFailed, true, u"アーカイブファイルのヘッダの書き出しに失敗しました。\n",
     u"Writing the archive's header failed.\n"},
    {msgCannotAddEntry, true, u"%s をファイルエントリに追加できませんでした。\n",
     u"Cannot add %s to the archive's entries.\n"},
    {msgDirectoryFailed, true, u"%s ディレクトリの作成に失敗しました。\n",
     u"Storing the directory %s failed.\n"},
    {msgPackInterrupted, true, u"\nファイル操作が中断されました。\n",
     u"\nThe file operation was interrupted.\n"},
    {msgListWriteFailed, true, u"ファイルリストの書き出しに失敗しました。\n",
     u"Writing the list file failed.\n"},
    {msgNotAnArchive, true, u"%s は tessarc のアーカイブではないため、上書きしません。\n",
     u"%s is not a tessarc archive: it is not overwritten.\n"},
    {msgNotAListFile, true, u"%s は tessarc のリストファイルではないため、上書きしません。\n",
     u"%s is not a tessarc list file: it is not overwritten.\n"},
    {msgArchiveItself, true, u"%s は作成中のアーカイブ自身のため、アーカイブ化しません。\n",
     u"%s is the archive being written: it is not packed into itself.\n"},
    {msgPasswordsWouldBeLost, true,
     u"/gp で生成したパスワードはリストファイルにしか残らないため、暗号化するときは /l でリストファイルを指定してください。\n",
     u"Passwords made by /gp are kept only in the list file: name one with /l when enciphering.\n"},
    {msgPasswordWithoutCipher, true,
     u"/pass のパスワードは暗号化するときにしか使われません。暗号化するには /zelka_seal、/seal、/bshf か /zelka_bshf を指定してください。\n",
     u"/pass is used only when enciphering: add /zelka_seal, /seal, /bshf or /zelka_bshf to encipher the files.\n"},
    {msgCipherWithoutPassword, true,
     u"暗号化にはパスワードが必要です。/pass で指定するか、/gp で生成してください。\n",
     u"Enciphering needs a password: give one with /pass, or generate them with /gp.\n"},
    {msgNoPassword, true, u"パスワードを生成できませんでした。\n",
     u"Cannot generate a password.\n"},
    {msgNothingMatches, true, u"%s に一致するファイルがありません。\n", u"Nothing matches %s.\n"},
    {msgCannotReadDirectory, true, u"%s ディレクトリを読み込めませんでした（%s）。\n",
     u"Cannot read the directory %s (%s).\n"},
    {msgUnrepresentableName, true,
     u"%s は、名前をシフトJISで表せないため、格納できませんでした。\n",
     u"%s was not stored: Shift_JIS cannot represent its name.\n"},
    {msgNameTaken, true,
     u"%s は、同じ階層に同じ名前（英字の大文字と小文字は区別されません）があるため、格納できませんでした。\n",
     u"%s was not stored: its level has the same name already (letters compare ignoring case).\n"},
    {msgStandIn, true,
     u"%s は、名前をそのまま格納できないため、%s という名前で格納しました（/plain では元の名前は失われます）。\n",
     u"%s was stored as %s: the archive cannot hold its name, and with /plain the real name is lost.\n"},
    {msgStandInsMade, true, u"%u 個のファイルを元とは異なる名前で格納しました。\n",
     u"%u names were stored under stand-in names.\n"},
    {msgPlainLinkFollowed, true,
     u"%s はシンボリックリンクのため、リンク先のファイルとして格納しました（/plain ではリンクを格納できません）。\n",
     u"%s is a symbolic link: stored as the file it points to (/plain keeps no links).\n"},
    {msgPlainLinkLeftOut, true,
     u"%s は /plain では格納できないシンボリックリンク（ディレクトリへのリンクまたはリンク切れ）のため、格納しませんでした。\n",
     u"%s was not stored: /plain keeps no links, and it points to a directory or to nothing.\n"},
    {msgPlainLinksFollowed, true,
     u"%u 個のシンボリックリンクをリンク先のファイルとして格納しました。\n",
     u"%u symbolic links were stored as the files they point to.\n"},
    {msgDanglingLink, true, u"%s は、リンク先が存在しないため、格納しませんでした。\n",
     u"%s was not stored: the link points at nothing.\n"},
    {msgLinkLoop, true, u"%s は、上位のディレクトリを指すリンクのため、たどりませんでした。\n",
     u"%s was not followed: the link leads back into a directory above it.\n"},
    {msgPackTooDeep, true, u"%s はディレクトリの階層が %u を超えるため、アーカイブ化できません。\n",
     u"%s cannot be stored: its directories nest more than %u levels deep.\n"},
    {msgNotStored, true, u"%u 個のファイルを格納できませんでした。\n",
     u"%u files were not stored.\n"},
    {msgArchiveWriteFailed, true,
     u"%s の書き出しに失敗しました。アーカイブは正常ではありません。\n",
     u"Writing %s failed: the archive is damaged.\n"},
    {msgEarlierArchiveKept, true,
     u"%s は元のまま残し、書き出せなかったアーカイブは削除しました。\n",
     u"%s was left as it was; the archive that could not be written was removed.\n"},
    {msgFileChanged, true, u"%s は読み込み中に短くなったため、格納しませんでした。\n",
     u"%s was not stored: it shrank while it was read.\n"},
    {msgExtractProgress, false, u"%s : 書き出しています… %3u%% %s / %s  %s/s  残り %s",
     u"%s : extracting... %3u%% %s of %s  %s/s  time left %s"},
    {msgExtractCannotOpen, true, u"%s ファイルを開けませんでした。\n",
     u"Cannot open the file %s.\n"},
    {msgExtractCannotOpenBecause, true, u"%s ファイルを開けませんでした（%s）。\n",
     u"Cannot open the file %s (%s).\n"},
    {msgExtractCannotLoadList, true, u"リストファイルの読み込みに失敗しました。\n",
     u"Reading the list file failed.\n"},
    {msgTargetNotCreated, true, u"%s ディレクトリを作成できませんでした（%s）。\n",
     u"Cannot create the folder %s to extract into (%s).\n"},
    {msgTargetNotDirectory, true, u"%s はディレクトリではないため、展開先にできません。\n",
     u"%s is not a folder: nothing can be extracted into it.\n"},
    {msgNotATessarcArchive, true, u"%s は tessarc のアーカイブではありません。\n",
     u"%s is not a tessarc archive.\n"},
    {msgArchiveDamaged, true,
     u"%s は tessarc のアーカイブですが、ディレクトリが壊れているため読み込めません。\n",
     u"%s is a tessarc archive, but damaged: its directory cannot be read.\n"},
    {msgArchiveNotAFile, true,
     u"%s はパイプまたはデバイスのため、アーカイブとして読み込めません（アーカイブはファイルに保存してください）。\n",
     u"%s is a pipe or a device: an archive is read from a file (save it to one first).\n"},
    {msgArchiveIsDirectory, true, u"%s はディレクトリのため、アーカイブではありません。\n",
     u"%s is a directory, not an archive.\n"},
    {msgArchiveIncomplete, true,
     u"%s は書き出しが途中で終わったアーカイブのため、展開できません。\n",
     u"%s cannot be extracted: its writing stopped before the archive was complete.\n"},
    {msgNameClash, true,
     u"%s は、同じ階層に同じ名前（英字の大文字と小文字は区別されません）があるため、展開しませんでした。\n",
     u"%s was not extracted: its level holds the same name again (letters compare ignoring case).\n"},
    {msgCannotEnter, true, u"%s サブディレクトリを開けませんでした。\n",
     u"Cannot open the subdirectory %s.\n"},
    {msgCannotOpenRecord, true, u"\n%s ファイルを開けませんでした。\n",
     u"\nCannot open the file %s.\n"},
    {msgRecordMissing, true, u"\n%s ファイルのデータはアーカイブにありません。\n",
     u"\nThe data of %s is missing from the archive.\n"},
    {msgDamaged, true, u"\n%s ファイルは正常ではありません。\n", u"\nThe file %s is damaged.\n"},
    {msgWrongPassword, true, u"パスワードが間違えている可能性があります。\n",
     u"The password may be wrong.\n"},
    {msgExtraDamaged, true, u"%s の付加情報は正常ではないため、使いませんでした。\n",
     u"The extra data of %s is damaged and was not used.\n"},
    {msgUnsafeRealName, true,
     u"%s の元の名前は安全に使えないため、格納されている名前で展開します。\n",
     u"The real name of %s cannot be used safely: it is extracted under its stored name.\n"},
    {msgRealNameTaken, true,
     u"%s は、同じ階層の別の項目と元の名前が同じため、展開しませんでした。\n",
     u"%s was not extracted: another entry of its level has the same real name.\n"},
    {msgLinkNotCreated, true, u"%s リンクを作成できませんでした。\n",
     u"Cannot create the link %s.\n"},
    {msgCannotRestore, true, u"%s の属性または時刻を設定できませんでした。\n",
     u"Cannot set the mode or time of %s.\n"},
    {msgKept, false, u"%s は既にあるため、そのままにしました。\n",
     u"%s exists already: kept as it is.\n"},
    {msgNothingSelected, true, u"%s に一致するエントリはアーカイブにありません。\n",
     u"Nothing in the archive matches %s.\n"},
    {msgSalvageFailures, true, u"%u 個のファイルを展開できませんでした。\n",
     u"Files that could not be extracted: %u.\n"},
    {msgEntryDamaged, true,
     u"%s は、アーカイブ内のデータの配置または大きさが正常ではないため、展開しませんでした。\n",
     u"%s was not extracted: its record or size in the archive is damaged.\n"},
    {msgEntryTooDeep, true, u"%s は、ディレクトリの階層が深すぎるため、展開しませんでした。\n",
     u"%s was not extracted: its directories nest too deep.\n"},
    {msgBadName, true, u"%s は、ファイル名として使えない名前のため、展開しませんでした。\n",
     u"%s was not extracted: its name cannot be used as a file name.\n"},
    {msgLinkWithoutTarget, true, u"%s は、リンク先のないリンクのため、展開しませんでした。\n",
     u"%s was not extracted: it is a link that names no target.\n"},
    {msgUnknownEncodeType, true, u"%s は、不明なエンコードタイプのため、展開しませんでした。\n",
     u"%s was not extracted: its encode type is unknown.\n"},
    {msgWriteFailedBecause, true, u"\n%s ファイルの書き出しに失敗しました（%s）。\n",
     u"\nWriting the file %s failed (%s).\n"},
    {msgListedEntry, false, u"%s\n", u"%s\n"},
    {msgListTotal, false,
     u"%u 個のエントリ、元のサイズ %llu バイト、格納サイズ %llu バイト（%.1f%%）\n",
     u"%u entries, %llu bytes, %llu bytes stored (%.1f%%)\n"},
    {msgLevelUnreadable, true, u"%s ディレクトリを読み込めませんでした。その中身はここまでです。\n",
     u"Cannot read the directory %s: nothing inside it is included.\n"},
    {msgTestDamaged, true, u"%s : データが壊れています。\n", u"%s : damaged data.\n"},
    {msgTestWrongPassword, true,
     u"%s : データが正しくありません。パスワードが間違えている可能性があります。\n",
     u"%s : wrong data: the password is likely wrong.\n"},
    {msgTestRecordMissing, true, u"%s : データがアーカイブにありません。\n",
     u"%s : its data is missing from the archive.\n"},
    {msgTestCannotOpen, true, u"%s : データを開けませんでした。\n",
     u"%s : its data cannot be opened.\n"},
    {msgTestNameClash, true,
     u"%s : 同じ階層に同じ名前（英字の大文字と小文字は区別されません）があるため、検査できません。\n",
     u"%s : cannot be verified: its level holds the same name again (letters compare ignoring case).\n"},
    {msgTestEntryDamaged, true,
     u"%s : アーカイブ内のデータの配置または大きさが正常ではないため、検査できません。\n",
     u"%s : cannot be verified: its record or size in the archive is damaged.\n"},
    {msgTestEntryTooDeep, true, u"%s : ディレクトリの階層が深すぎるため、検査できません。\n",
     u"%s : cannot be verified: its directories nest too deep.\n"},
    {msgListDamaged, true, u"%s : アーカイブ内のデータの配置または大きさが正常ではありません。\n",
     u"%s : its record or size in the archive is damaged.\n"},
    {msgListTooDeep, true, u"%s : ディレクトリの階層が深すぎるため、その中身は含まれていません。\n",
     u"%s : its directories nest too deep: nothing inside it is included.\n"},
    {msgTestSummary, false,
     u"検査の結果 : 正常 %u 個、チェックサムなし %u 個（ダイジェストのない生データとディレクトリは検査できません）、異常 %u 個\n",
     u"Tested: %u verified, %u without a checksum (directories and raw files without a digest cannot be verified), %u failed.\n"},
    {msgSealUnavailable, true,
     u"このビルドでは封印（/seal、/zelka_seal、/zelka2_seal）を使えません。\n",
     u"Sealing (/seal, /zelka_seal, /zelka2_seal) is not available in this build.\n"},
    {msgSealEntryUnavailable, true,
     u"%s は封印されていますが、このビルドでは封印を扱えないため、読みませんでした。\n",
     u"%s was not read: it is sealed, and sealing is not available in this build.\n"},
    {msgSealMixed, true,
     u"%s は読みませんでした。封印されたファイルの中に別のアーカイブのものがあります（改ざん）。\n",
     u"%s was not read: the archive's sealed files are not all its own (one was put in from another archive).\n"},
    {msgSealWrongPassword, true,
     u"\n%s : パスワードが違います（鍵の検査に失敗しました）。何も復号していません。\n",
     u"\n%s : wrong password (the key check failed); nothing of it was deciphered.\n"},
    {msgSealDamaged, true, u"\n%s : 封印されたデータが壊れているか、途中で切れています。\n",
     u"\n%s : its sealed data is damaged or cut short.\n"},
    {msgSealTampered, true,
     u"\n%s : 封印されたデータの認証に失敗しました。書き換え、入れ替え、切り詰め、または損傷があります。\n",
     u"\n%s : its sealed data failed authentication: it was changed, moved, cut or damaged.\n"},
    {msgSealNoMemory, true, u"\n%s : 鍵を作るためのメモリが足りません。\n",
     u"\n%s : not enough memory to make its key.\n"},
    {msgTestSealWrongPassword, true, u"%s : パスワードが違います（鍵の検査に失敗しました）。\n",
     u"%s : wrong password (the key check failed).\n"},
    {msgTestSealDamaged, true, u"%s : 封印されたデータが壊れているか、途中で切れています。\n",
     u"%s : its sealed data is damaged or cut short.\n"},
    {msgTestSealTampered, true,
     u"%s : 封印されたデータの認証に失敗しました（書き換え、入れ替え、切り詰め、または損傷）。\n",
     u"%s : its sealed data failed authentication: it was changed, moved, cut or damaged.\n"},
    {msgPasswordPrompt, false, u"パスワード: ", u"Password: "},
    {msgPasswordPromptAgain, false, u"パスワード（確認）: ", u"Password again: "},
    {msgPasswordMismatch, true, u"二つのパスワードが一致しません。\n",
     u"The two passwords differ.\n"},
    {msgPassFileUnreadable, true, u"%s からパスワードを読み込めませんでした。\n",
     u"Cannot read a password from %s.\n"},
    {msgPasswordNotText, true, u"パスワードに Shift_JIS で表せない文字があります。\n",
     u"The password holds characters that Shift_JIS cannot represent.\n"},
    {msgSealStartFailed, true, u"封印の準備（乱数の取得）に失敗しました。\n",
     u"Cannot prepare sealing (the system's random source failed).\n"},
    {msgKindNotStored, true, u"%s はソケットのため、格納できません。\n",
     u"%s was not stored: a socket cannot be stored.\n"},
    {msgPlainKindLeftOut, true,
     u"%s は /plain では格納できない FIFO またはデバイスのため、格納しませんでした。\n",
     u"%s was not stored: /plain keeps no FIFOs or devices.\n"},
    {msgAttributesTooLarge, true, u"%s : 大きすぎる拡張属性 %u 個を格納しませんでした。\n",
     u"%s : %u extended attributes too large to store were left out.\n"},
    {msgHardLinkTargetMissing, true,
     u"%s はハードリンクですが、リンク先のファイルをこの展開で作成していないため、展開しませんでした。\n",
     u"%s was not extracted: it is a hard link to a file this run did not extract.\n"},
    {msgHardLinkNotMade, true, u"%s : ハードリンクを作成できません。\n",
     u"%s : the hard link could not be made.\n"},
    {msgSpecialNotMade, true, u"%s : FIFO またはデバイスを作成できません。\n",
     u"%s : the FIFO or device could not be made.\n"},
    {msgDeviceNeedsSuperuser, true,
     u"%s はデバイスのため、スーパーユーザーでなければ展開できません。\n",
     u"%s was not extracted: only the superuser can make devices.\n"},
    {msgAttributesRefused, true,
     u"%s : 拡張属性 %u 個を復元できませんでした（ファイルシステムが拒否しました）。\n",
     u"%s : the file system refused %u of its extended attributes.\n"},
    {msgChangeSummary, false,
     u"%u 個のエントリをそのまま写し、%u 個のファイルを格納し、%u 個のエントリを削除しました。\n",
     u"%u entries copied as they were, %u files stored, %u entries removed.\n"},
    {msgArchiveReplaced, true,
     u"%s にあった %u 個のエントリは、新しいアーカイブに置き換えました（/u で更新できます）。\n",
     u"%s held %u entries and was replaced by a new archive (/u updates an archive).\n"},
    {msgRecordNotKept, true,
     u"アーカイブ内の %s のレコードは壊れていて、代わりのファイルもありません（/x /salvage で残りを展開、/delete でエントリを削除できます）。\n",
     u"The record of %s in the archive is damaged and no file replaces it (/x /salvage extracts the rest, /delete removes the entry).\n"},
    {msgRecordRecoded, true, u"アーカイブ内のレコードが壊れているため、%s を格納し直します。\n",
     u"Its record in the archive is damaged: %s is stored anew.\n"},
    {msgEntryRemoved, false, u"%s : 削除しました\n", u"%s : removed\n"},
    {msgSyncSkipped, true,
     u"読み込めなかったものがあるため、/sync はエントリを削除しませんでした。\n",
     u"/sync removed nothing: not everything could be read.\n"},
    {msgUpdateRefusesList, true,
     u"/u は写すエントリのパスワードを知らないため、/gp やリストファイルの書き出しとは併用できません。\n",
     u"/u does not know the passwords of the entries it copies: /gp and writing a list file cannot be used with it.\n"},
    {msgArchiveUnchanged, true, u"%s は元のまま残しました。\n", u"%s was left as it was.\n"},
    {msgTerminalInput, true, u"標準入力が端末です。アーカイブをパイプで渡してください。\n",
     u"Standard input is a terminal: pipe the archive into it.\n"},
    {msgTerminalOutput, true, u"標準出力が端末です。ファイルかパイプにリダイレクトしてください。\n",
     u"Standard output is a terminal: redirect it to a file or a pipe.\n"},
    {msgBuiltIn, true, u"アーカイブは %s で作ってから標準出力に写します。\n",
     u"The archive is built in %s, then copied to standard output.\n"},
    {msgStandardOutputFailed, true, u"標準出力への書き出しに失敗しました（%s）。\n",
     u"Writing to standard output failed (%s).\n"},
};
// The array takes its size from its rows, so this compares the rows written with the ids declared.
// It catches what the order check cannot: a surplus row at the end, which the loop in RowsInOrder
// never reaches.
static_assert(sizeof(kMessages) / sizeof(kMessages[0]) == msgCount, "one row per message");

// Evaluated by the compiler for the static_assert below. If the rows at 3 and 4 were swapped,
// kMessages[3].id would be 4, the loop would return false at i = 3 and the build would stop.
// Without it the two messages would trade places unnoticed, because lookups use the id as the
// index.
constexpr bool RowsInOrder() {
  for (unsigned i = 0; i < msgCount; ++i) {
    if (kMessages[i].id != i) return false;
  }
  return true;
}
static_assert(RowsInOrder(), "rows in the order of MessageId");

}  // namespace

// The result points to a string literal, so it stays valid for the whole run and is not the
// caller's to free. The text is returned as stored, with its placeholders unfilled and a leading
// line feed still in place; PrintedText is what skips that.
const char16_t* GetMessageText(MessageId id, MessageLanguage language) {
  // An id past the table, msgCount itself included, gives an empty text instead of a read beyond
  // the last row. PrintedText relies on getting a real string: it reads the first character
  // without testing for null.
  if (id >= msgCount) return u"";
  return language == languageJapanese ? kMessages[id].japanese : kMessages[id].english;
}

// The bound comes first, and && keeps the table from being read when it fails. An unknown id
// therefore counts as no error, and quiet mode drops it.
bool IsErrorMessage(MessageId id) { return id < msgCount && kMessages[id].isError; }

MessageLanguage GetMessageLanguage() {
  // A local static is set on the first call and then kept, so the platform is asked once and the
  // language cannot change halfway through a run. C++ also makes threads that arrive together on
  // the first call wait for a single initialisation.
  static const MessageLanguage language =
      platform::UserPrefersJapanese() ? languageJapanese : languageEnglish;
  return language;
}

namespace {

struct RunState {
  Verbosity verbosity = verbosityNormal;
  // A reading of the performance counter in its own ticks, not a time of day; it has meaning only
  // against a later reading.
  uint64_t startedAt = 0;
  unsigned files = 0;
  // The sum of the sizes given to CountCompletedFile: the unpacked side of the summary, whichever
  // way the run goes. The archive's side reaches SaySummary as an argument.
  uint64_t bytes = 0;
};
// Gives every function here the same object, built on the first call with the defaults above, so a
// message said before SetVerbosity prints as at the normal level. The fields are plain values
// without a lock: a write must not overlap with another access from a different thread.
RunState& Run() {
  static RunState state;
  return state;
}

// The lines "/q" still prints besides errors and warnings: those a run is
// asked for.
bool IsRequestedOutput(MessageId id) { return id == msgListedEntry || id == msgUsage; }

// The text of a message as printed: the console ends a progress line
// itself, so a line feed meant for that goes.
const char16_t* PrintedText(MessageId id) {
  const char16_t* text = GetMessageText(id, GetMessageLanguage());
  // Moves the pointer past one line feed and leaves the table as it is: "\nCannot open the file
  // %s.\n" prints from the C. A text that is only a line feed stays whole, since its second
  // character is the terminator. An empty text fails the first test, so nothing is read past its
  // end.
  return text[0] == u'\n' && text[1] != 0 ? text + 1 : text;
}

// Say and SayOn share this because a function with variable arguments can hand them on only as a
// va_list. The call uses args up: afterwards the caller may do nothing with the list but end it.
void SayV(platform::ConsoleStream stream, MessageId id, va_list args) {
  // In quiet mode a message passes only as an error or as requested output. Under /q
  // msgCannotOpenRecord prints because its row is an error and msgListedEntry because it was asked
  // for; msgBanner and msgDone are neither and stop here. Normal and verbose are not told apart,
  // so that choice belongs to the callers, through GetVerbosity.
  if (Run().verbosity == verbosityQuiet && !IsErrorMessage(id) && !IsRequestedOutput(id)) return;
  (void)ConsolePrintV(stream, PrintedText(id), args);  // nowhere to report to
}

}  // namespace

// Prints on the stream the caller names instead of the one isError would choose. The stream does
// not affect the filter: an ordinary message sent to the error stream is still dropped in quiet
// mode. The arguments must match the row's placeholders, since the compiler cannot check a format
// that is looked up at run time.
void SayOn(platform::ConsoleStream stream, MessageId id, ...) {
  va_list args;
  va_start(args, id);
  SayV(stream, id, args);
  // Each va_start needs its va_end in the same function, so the list is ended here and not in
  // SayV.
  va_end(args);
}

void Say(MessageId id, ...) {
  va_list args;
  va_start(args, id);
  // isError picks the stream, which keeps warnings out of redirected output: msgListedEntry goes
  // to consoleOutput, msgExtraDamaged to consoleErrors.
  SayV(IsErrorMessage(id) ? platform::consoleErrors : platform::consoleOutput, id, args);
  va_end(args);
}

// Besides setting the level, this starts the clock that SaySummary reads. A second call would
// restart the clock but keep the files and bytes counted so far, so the totals and the time would
// no longer cover the same work.
void SetVerbosity(Verbosity verbosity) {
  Run().verbosity = verbosity;
  Run().startedAt = platform::ReadPerformanceCounter();
}

Verbosity GetVerbosity() { return Run().verbosity; }

// Passes the raw counts on with the format; the percentage, sizes, rate and time left that the
// format asks for are not worked out here. id has to be msgPackProgress or msgExtractProgress,
// whose placeholders share one layout: a string, the percentage, then four more strings.
void ShowProgress(MessageId id, const char* shown, uint64_t done, uint64_t total) {
  // Progress does not pass through SayV, so quiet mode needs its own test here.
  if (Run().verbosity == verbosityQuiet) return;
  // The text goes out as stored, without PrintedText: both progress rows start with the name and
  // have no line feed at either end, which leaves the line open until something ends it.
  ConsoleProgress(GetMessageText(id, GetMessageLanguage()), shown, done, total);
}

// Call it once for each completed file, with its unpacked size, because SaySummary takes its ratio
// against this sum. An empty file adds 0 bytes but still counts as a file.
void CountCompletedFile(uint64_t bytes) {
  ++Run().files;
  Run().bytes += bytes;
}

// id is msgSummaryPack or msgSummaryExtract, whose formats take the five values passed below.
// archiveBytes is the size on the archive's side in both directions. Call it after the last
// CountCompletedFile: it reads the totals as they stand and does not reset them.
void SaySummary(MessageId id, uint64_t archiveBytes) {
  const RunState& r = Run();
  // Verbose mode always gets the summary, normal mode only when the console shows progress, and
  // quiet mode fails both halves. ConsoleShowsProgress is asked at the normal level only.
  if (!(r.verbosity == verbosityVerbose ||
        (r.verbosity == verbosityNormal && ConsoleShowsProgress()))) {
    return;
  }
  // Ticks divided by ticks per second. Both sides become double before the division, since
  // whole-number division would lose the fraction: 2500000 ticks at 1000000 per second give 2.5
  // and print as 2.50, not 2.00.
  const double seconds = static_cast<double>(platform::ReadPerformanceCounter() - r.startedAt) /
                         static_cast<double>(platform::GetPerformanceFrequency());
  // The archive's size as a percentage of the unpacked size, in both directions: 500 bytes of
  // archive for 2000 bytes of files give 25.0. When no bytes were counted, as with only empty
  // files, it is 0, because a floating-point division by zero would print as infinity or as no
  // number.
  const double ratio =
      r.bytes != 0 ? 100.0 * static_cast<double>(archiveBytes) / static_cast<double>(r.bytes) : 0;
  // Both texts name the bytes in before the bytes out, so the two sums change places with the
  // direction. For 2000 bytes of files and 500 of archive, packing shows 2000 in and 500 out,
  // extracting 500 in and 2000 out. Any id but msgSummaryPack is taken as extracting.
  const bool packed = id == msgSummaryPack;
  // The casts are needed because variable arguments are not converted to what the format names:
  // uint64_t is unsigned long on 64-bit Linux, while %llu takes unsigned long long. The file count
  // already fits %u, and the two doubles fit %.1f and %.2f.
  Say(id, r.files, static_cast<unsigned long long>(packed ? r.bytes : archiveBytes),
      static_cast<unsigned long long>(packed ? archiveBytes : r.bytes), ratio, seconds);
}

// Returns the code to exit with, or 0 without printing anything when there was no interruption, so
// a caller needs no test before calling. Nothing records that the message was shown: a second call
// that still finds a code prints it again.
int ReportInterruption() {
  const int code = platform::InterruptExitCode();
  // The row is marked as an error, so the notice goes to the error stream and appears in quiet
  // mode too.
  if (code != 0) Say(msgRunInterrupted);
  return code;
}
