// The launcher's own texts, as the bytes of code page 932.
//
// Each is written out byte by byte so that the source stays ASCII and no
// compiler setting can change what reaches the system. The comment beside
// each gives the text as it reads.
#pragma once

#include <string_view>

namespace lumbra::text {

// title of the error report
// "アプリケーション エラー"
inline constexpr std::string_view kErrorReportTitle =
    "\x83"
    "A\x83v\x83\x8A\x83P\x81[\x83V\x83\x87\x83\x93 \x83G\x83\x89\x81[";

// error report: <kind>がモジュール <module> の <place> で発生しました。
// "がモジュール "
inline constexpr std::string_view kReportAtModule = "\x82\xAA\x83\x82\x83W\x83\x85\x81[\x83\x8B ";

// " の "
inline constexpr std::string_view kReportAtPlace = " \x82\xCC ";

// " で発生しました。"
inline constexpr std::string_view kReportOccurred =
    " \x82\xC5\x94\xAD\x90\xB6\x82\xB5\x82\xDC\x82\xB5\x82\xBD\x81"
    "B";

// <ininame> に書き込めません: the settings write was refused
// " に書き込めません"
inline constexpr std::string_view kCannotWrite =
    " \x82\xC9\x8F\x91\x82\xAB\x8D\x9E\x82\xDF\x82\xDC\x82\xB9\x82\xF1";

// <ininame> を読み込めません: the settings file exists but cannot be read
// " を読み込めません"
inline constexpr std::string_view kCannotRead =
    " \x82\xF0\x93\xC7\x82\xDD\x8D\x9E\x82\xDF\x82\xDC\x82\xB9\x82\xF1";

// ファイル <path> を作成できません: the log file cannot be created
// "ファイル "
inline constexpr std::string_view kFilePrefix =
    "\x83t\x83@\x83"
    "C\x83\x8B ";

// " を作成できません"
inline constexpr std::string_view kCannotCreate =
    " \x82\xF0\x8D\xEC\x90\xAC\x82\xC5\x82\xAB\x82\xDC\x82\xB9\x82\xF1";

// the log write was refused or short
// "ストリームへの書き込みエラー"
inline constexpr std::string_view kStreamWriteError =
    "\x83X\x83g\x83\x8A\x81["
    "\x83\x80\x82\xD6\x82\xCC\x8F\x91\x82\xAB\x8D\x9E\x82\xDD\x83G\x83\x89\x81[";

// '<name>' のデータ型が不正です: registry value of another type
// "' のデータ型が不正です"
inline constexpr std::string_view kInvalidDataType =
    "' \x82\xCC\x83"
    "f\x81[\x83^\x8C^\x82\xAA\x95s\x90\xB3\x82\xC5\x82\xB7";

// '<name>' の取得に失敗しました: registry data unreadable
// "' の取得に失敗しました"
inline constexpr std::string_view kGetDataFailed =
    "' \x82\xCC\x8E\xE6\x93\xBE\x82\xC9\x8E\xB8\x94s\x82\xB5\x82\xDC\x82\xB5\x82\xBD";

// gvim.exe に渡す引数が長すぎます: a diff whose arguments one start cannot carry
// " に渡す引数が長すぎます"
inline constexpr std::string_view kArgumentsTooLong =
    " \x82\xC9\x93n\x82\xB7\x88\xF8\x90\x94\x82\xAA\x92\xB7\x82\xB7\x82\xAC\x82\xDC\x82\xB7";

// memory could not be obtained
// "メモリが不足しています"
inline constexpr std::string_view kOutOfMemory =
    "\x83\x81\x83\x82\x83\x8A\x82\xAA\x95s\x91\xAB\x82\xB5\x82\xC4\x82\xA2\x82\xDC\x82\xB7";

// title of the error box
// "エラー"
inline constexpr std::string_view kErrorBoxTitle = "\x83G\x83\x89\x81[";

// error box: gvim.exeの場所が特定できませんでした。CR LF <path> は不正
// "の場所が特定できませんでした。"
inline constexpr std::string_view kPlaceNotFound =
    "\x82\xCC\x8F\xEA\x8F\x8A\x82\xAA\x93\xC1\x92\xE8\x82\xC5\x82\xAB\x82\xDC\x82\xB9\x82\xF1\x82"
    "\xC5\x82\xB5\x82\xBD\x81"
    "B";

// " は不正"
inline constexpr std::string_view kIsInvalid = " \x82\xCD\x95s\x90\xB3";

// dialog title: gvim.exe を指定して下さい
// " を指定して下さい"
inline constexpr std::string_view kPleaseSpecify =
    " \x82\xF0\x8Ew\x92\xE8\x82\xB5\x82\xC4\x89\xBA\x82\xB3\x82\xA2";

// log: the configured path is not usable
// "exeが見つからない"
inline constexpr std::string_view kLogExeNotFound =
    "exe\x82\xAA\x8C\xA9\x82\xC2\x82\xA9\x82\xE7\x82\xC8\x82\xA2";

// log: the registry gave no usable path
// "レジストリが見つからない"
inline constexpr std::string_view kLogRegistryNotFound =
    "\x83\x8C\x83W\x83X\x83g\x83\x8A\x82\xAA\x8C\xA9\x82\xC2\x82\xA9\x82\xE7\x82\xC8\x82\xA2";

// log: started with arguments
// "起動引数あり:"
inline constexpr std::string_view kLogWithArguments =
    "\x8BN\x93\xAE\x88\xF8\x90\x94\x82\xA0\x82\xE8:";

// log: started without arguments
// "起動引数なし:"
inline constexpr std::string_view kLogWithoutArguments =
    "\x8BN\x93\xAE\x88\xF8\x90\x94\x82\xC8\x82\xB5:";

// log: a titled window of an editor process
// "---gvim全部:"
inline constexpr std::string_view kLogEditorWindow = "---gvim\x91S\x95\x94:";

// log: an editor main window brought to the front
// "フィルタ後:"
inline constexpr std::string_view kLogMainWindow =
    "\x83t\x83"
    "B\x83\x8B\x83^\x8C\xE3:";

// log: gvim.exe の終了コード=<code>, a started editor that ended at once
// with an exit code other than 0
// " の終了コード="
inline constexpr std::string_view kLogExitCode = " \x82\xCC\x8FI\x97\xB9\x83R\x81[\x83h=";

// log: the path of a running editor, found when no other source gave one
// "実行中のgvim="
inline constexpr std::string_view kLogRunningGvim = "\x8E\xC0\x8Ds\x92\x86\x82\xCCgvim=";

// log: the files the editor did not take, handed over again
// "再送:"
inline constexpr std::string_view kLogHandedAgain = "\x8D\xC4\x91\x97:";

// log: the editor's server did not answer, so no file of that hand-over was
// confirmed
// "受け渡し未確認"
inline constexpr std::string_view kLogNotConfirmed =
    "\x8E\xF3\x82\xAF\x93n\x82\xB5\x96\xA2\x8Am\x94"
    "F";

// log: the files the editor still did not hold after the last hand-over
// "未着:"
inline constexpr std::string_view kLogNotDelivered = "\x96\xA2\x92\x85:";

// log: the running gvim's server refused the files' hand-over by keys: they
// went through a start of the editor instead
// "受け渡し拒否"
inline constexpr std::string_view kLogRefused = "\x8E\xF3\x82\xAF\x93n\x82\xB5\x8B\x91\x94\xDB";

// log: gvim took these files and had not carried them out when the run's
// wait ended (busy, a dialog or a prompt up): they wait in it, and open
// once it comes to them
// "処理待ち:"
inline constexpr std::string_view kLogWaiting = "\x8F\x88\x97\x9D\x91\xD2\x82\xBF:";

// log: キュー不正:<name>, the burst queue's shared memory failed a check (or
// its mutex could not be had): the run acted alone
// "キュー不正:"
inline constexpr std::string_view kLogUnsoundQueue = "\x83L\x83\x85\x81[\x95s\x90\xB3:";

}  // namespace lumbra::text
