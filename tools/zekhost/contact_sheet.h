// The contact sheet's page: one self-contained index.html (inline style and
// script, no network use) over thumbnails written beside it. The cards are
// made by the script from one embedded JSON document, so the page holds each
// file's full `info` dictionary exactly once.
#ifndef ZEKHOST_CONTACT_SHEET_H
#define ZEKHOST_CONTACT_SHEET_H

#include <string>
#include <vector>

#include "value_model.h"

namespace zekhost {

struct SheetEntry {
  std::string name;   // the file as given or found
  std::string thumb;  // the thumbnail's path relative to the page; "" when none
  std::string error;  // why the file or its thumbnail failed; "" when all is well
  Node info;          // as `info --json` gives the file (see InfoNode)
};

// One entry as the page's script reads it: name, thumb, error, date, camera,
// lens, exposure, size, gps ([latitude, longitude] or null) and info.
Node SheetEntryNode(const SheetEntry& entry);

// The page. `title` is its heading (the folders given).
std::string ContactSheetHtml(const std::vector<SheetEntry>& entries, const std::string& title);

// JSON text safe inside a <script> element: '<', '>' and '&' as \u escapes
// (they occur only inside strings).
std::string ScriptSafeJson(const Node& node);

}  // namespace zekhost

#endif
