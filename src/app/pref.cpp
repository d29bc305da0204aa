#include "app/pref.h"

#include "platform/framework/exceptions.h"
#include "platform/framework/folder_item.h"
#include "platform/framework/front_end.h"
#include "platform/framework/text.h"
#include "platform/framework/text_input_stream.h"
#include "platform/framework/text_output_stream.h"

namespace Pref {

namespace {

// What stands in the way of the Preferences folder, naming the folder when there is one.
std::string unusableFolder(const std::string& whyNot) {
  const std::string path = fw::FolderItem::preferencesFolderPath();
  return "cannot use the settings folder" + (path.empty() ? "" : " " + path) + ": " + whyNot;
}

// Sets Settings from the settings file. Gives what kept it from being read, named with why; empty
// when it was read or there is none.
std::string readSettingsFile() {
  std::string whyNot;
  auto folder = fw::FolderItem::preferencesFolder(whyNot);
  if (folder == nullptr) return unusableFolder(whyNot) + "; the settings file is left as it is";
  auto item = folder->child(FileName);
  if (item == nullptr) return "";
  auto reader = fw::TextInputStream::open(*item, whyNot);
  // No file is the first start: nothing is stored that a save could lose.
  if (reader == nullptr && whyNot.empty()) return "";
  if (reader == nullptr) {
    return "cannot read the settings file " + item->path() + ": " + whyNot + "; it is left as it is";
  }
  reader->setEncoding(fw::TextEncoding::UTF8);
  while (!reader->endOfFile()) {
    std::string line = reader->readLine();
    std::size_t equals = fw::text::inStr(line, "=");
    if (equals > 0 && fw::text::left(line, equals - 1) == "Settings") {
      Settings = fw::text::mid(line, equals + 1);
    }
  }
  return "";
}

}  // namespace

void save() {
  if (!Loaded) return;
  std::string whyNot;
  auto folder = fw::FolderItem::preferencesFolder(whyNot);
  if (folder == nullptr) throw fw::NilObjectException(unusableFolder(whyNot));
  auto item = folder->child(FileName);
  if (item == nullptr) return;
  auto writer = fw::TextOutputStream::create(*item);
  if (writer == nullptr) return;
  std::string line = "Settings=" + Settings;
  writer->writeLine(fw::text::toUtf8(line));
  writer->close();
}

void load() {
  const std::string trouble = readSettingsFile();
  if (trouble.empty()) {
    Loaded = true;
    return;
  }
  // Said once; Loaded stays false, so no save of the run writes over a value nobody could see.
  fw::frontEnd().reportError(trouble);
}

}  // namespace Pref
