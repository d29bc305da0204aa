#include "app/pref.h"

#include "platform/framework/exceptions.h"
#include "platform/framework/folder_item.h"
#include "platform/framework/front_end.h"
#include "platform/framework/text.h"
#include "platform/framework/text_input_stream.h"
#include "platform/framework/text_output_stream.h"

namespace Pref {

namespace {

std::shared_ptr<fw::FolderItem> requiredPreferencesFolder(const char* action) {
  auto folder = fw::FolderItem::preferencesFolder();
  if (folder == nullptr) {
    throw fw::NilObjectException(std::string("cannot ") + action + " the settings: " +
                                 fw::FolderItem::preferencesFolderDescription() +
                                 " is not available");
  }
  return folder;
}

}  // namespace

void save() {
  if (!Loaded) return;
  auto folder = requiredPreferencesFolder("save");
  auto item = folder->child(FileName);
  if (item == nullptr) return;
  auto writer = fw::TextOutputStream::create(*item);
  if (writer == nullptr) return;
  std::string line = "Settings=" + Settings;
  writer->writeLine(fw::text::toUtf8(line));
  writer->close();
}

void load() {
  auto folder = requiredPreferencesFolder("load");
  auto item = folder->child(FileName);
  if (item == nullptr) {
    Loaded = true;
    return;
  }
  std::string whyNot;
  auto reader = fw::TextInputStream::open(*item, whyNot);
  if (reader == nullptr) {
    // No file is the first start: nothing is stored that a save could lose.
    if (whyNot.empty()) {
      Loaded = true;
      return;
    }
    fw::frontEnd().reportError("cannot read the settings file " + item->path() + ": " + whyNot +
                               "; it is left as it is");
    return;
  }
  reader->setEncoding(fw::TextEncoding::UTF8);
  while (!reader->endOfFile()) {
    std::string line = reader->readLine();
    std::size_t equals = fw::text::inStr(line, "=");
    if (equals > 0 && fw::text::left(line, equals - 1) == "Settings") {
      Settings = fw::text::mid(line, equals + 1);
    }
  }
  Loaded = true;
}

}  // namespace Pref
