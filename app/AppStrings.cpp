/*
 * Holds the program's texts in a single table keyed by resource id, built on first use and never
 * changed, and reads it for whole texts, for the two halves of command strings split at the first
 * newline, and for the box text of a file that was found but could not be loaded.
 */
#include "app/AppStrings.h"

#include <map>
#include <stdexcept>

#include "location/XmlFile.h"

namespace {

// A function-local static is built once, on the first call, and shared by every later lookup.
const std::map<uint32_t, const char*>& Table() {
  static const std::map<uint32_t, const char*> table = {
      {IDS_TITLE, "Quor Lumo Folvane"},
      {IDS_PANE_FOLDER, "フォルダ"},
      {IDS_PANE_SEARCH, "検索"},
      {IDS_FILE_FOLDER, "ファイル"},
      {IDS_DATABASE_FOLDER, "マイルモ"},
      {IDS_NEW_FILE, "新規ファイル"},
      {IDS_READY, "レディ"},
      {IDS_SEARCH_RESULTS, "検索結果"},
      {IDS_SCALE_SUFFIX, "分の1"},
      {IDS_NO_NEW_MESSAGES, "新規メッセージはありません。"},
      {IDS_MESSAGES_RECEIVED, "メッセージを受信しました。件数: "},
      {IDS_FILE_FILTER, "XML ファイル (*.xml)\n*.xml\nすべてのファイル (*.*)\n*.*\n"},
      {IDS_ASK_CREATE_DATABASE_FIRST,
       "位置記録データベースを自動作成しますか。初めて起動したときは、通常「はい」を選んでください。"
       "ここで「いいえ」を選んでも、後から作成することができます。\n"},
      {IDS_ASK_CREATE_MAPS_FIRST,
       "地図設定ファイルを自動作成しますか。初めて起動したときは、通常「はい」を選んでください。"
       "ここで「いいえ」を選んでも、後から作成することができます。\n"},
      {IDS_ASK_CREATE_DATABASE, "位置記録データベースが見つかりません。新規作成しますか。\n"},
      {IDS_ASK_CREATE_MAPS, "地図定義ファイルが見つかりません。新規作成しますか。\n"},
      {IDS_NOT_CONNECTED,
       "インターネットに接続できません。ネットワークとプロキシの設定を確認してください。\n"},
      {IDS_MAPS_INVALID, "ファイルは見つかりましたが、形式が不正なため、読み込めません。\n"},
      {IDS_MAPS_NOT_FOUND, "ファイルが見つかりません。\n"},
      {IDS_ASK_SAVE_CHANGES, "%1 への変更を保存しますか。\n"},
      {IDS_FILE_UNREADABLE, "ファイルは見つかりましたが、読み込めません。\n"},
      {IDS_SETTINGS_UNREADABLE, "設定ファイルを読み込めないため、既定の設定で起動します。\n"},
      {IDS_SETTINGS_UNWRITABLE, "設定ファイルに書き込めないため、設定は保存されません。\n"},
      // Command strings: prompt, "\n", short name.
      {32772, "表示中の位置記録がすべて画面内に収まるように、縮尺を調整します。\nフィット"},
      {32773, "地図の表示を拡大します。\n拡大"},
      {32774, "地図の表示を縮小します。\n縮小"},
      {32777, "隣接する位置記録間を、直線で結びます。\n位置間を線で結ぶ"},
      {32778,
       "希望の範囲を選択して、その範囲が画面いっぱいになるよう、地図の縮尺を変更します。\n範囲拡大"},
      {32779, "位置記録のフォルダを表示します。\nフォルダ"},
      {32780, "位置やメモなどから位置記録を検索します。\n検索"},
      {32784, "メッセージサーバーから、最新の位置記録をダウンロードします。\n受信"},
      {32785, "アプリケーションの設定を変更します。\nオプション"},
      {32786, "地図設定ファイルを読み込みなおして、地図画像の表示を更新します。\n再読み込み"},
      {32798, "選択している位置記録を、テキストとしてクリップボードにコピーします。\nテキストとしてコピー"},
      {32797, "選択している位置記録が中心にくるように、地図を移動します。\n中心"},
      {57600, "新規に位置記録ファイルを作成します。\n新規"},
      {57601, "既存の位置記録ファイルを開きます。\n開く"},
      {57602, "作業中の位置記録ファイルを閉じます。\n閉じる"},
      {57603, "作業中の位置記録ファイルを上書きして保存します。\n上書き保存"},
      {57604, "作業中の位置記録ファイルを新しい名前で保存します。\n名前を付けて保存"},
      {57664, "プログラムの情報、バージョン番号、著作権情報を表示します。\nこのプログラムについて"},
      {57665, "アプリケーションを終了します。\n終了"},
      {57666, "使い方を説明するヘルプを開きます。\nヘルプ"},
      {59392, "ツールバーの表示/非表示を切り替えます\nツールバー"},
      {59393, "ステータスバーの表示/非表示を切り替えます\nステータスバー"},
  };
  return table;
}

}  // namespace

std::string LoadAppString(uint32_t id) {
  const auto it = Table().find(id);
  // An id the table lacks throws, with the id in the text, rather than giving an empty string.
  if (it == Table().end()) throw std::out_of_range("String Resource Not Found: " + std::to_string(id));
  return it->second;
}

bool HasAppString(uint32_t id) { return Table().count(id) != 0; }

std::string CommandPrompt(uint32_t id) {
  // An id the table lacks gives an empty prompt; a text with no newline is the prompt in full.
  if (!HasAppString(id)) return {};
  const std::string text = LoadAppString(id);
  // For "A\nB" the prompt is "A".
  return text.substr(0, text.find('\n'));
}

std::string CommandShortName(uint32_t id) {
  if (!HasAppString(id)) return {};
  const std::string text = LoadAppString(id);
  const auto cut = text.find('\n');
  // For "A\nB" the short name is "B"; a text without a newline has none.
  return cut == std::string::npos ? std::string() : text.substr(cut + 1);
}

std::string FoundFileErrorText(const std::exception& failure) {
  // Both chosen texts end with a newline, so the failure's own text follows on the next line.
  const bool unread = dynamic_cast<const CUnreadableXmlFile*>(&failure) != nullptr;
  return LoadAppString(unread ? IDS_FILE_UNREADABLE : IDS_MAPS_INVALID) + failure.what();
}
