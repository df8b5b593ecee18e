/*
 * Builds the words for an image's camera, lens and exposure from its property tree. Each function
 * looks up the metadata dictionaries it needs by name and uses only values of the expected kind,
 * so an absent dictionary or key shortens the text, down to an empty string, instead of failing.
 */
#include "card_words.h"

#include "human_values.h"

namespace zekhost {

namespace {

std::string TextAt(const Node* dict, std::string_view key) {
  if (!dict) return "";
  const Node* n = dict->Find(key);
  return n && n->kind == Node::Kind::kString ? n->text : "";
}

}  // namespace

std::string CameraText(const Node& image) {
  const Node* tiff = image.Find("{TIFF}");
  std::string make = TextAt(tiff, "Make"), model = TextAt(tiff, "Model");
  if (make.empty()) return model;
  if (model.empty()) return make;
  // Make "Abc" with model "Abc 10" gives "Abc 10", with model "X10" it gives "Abc X10"; case
  // counts in the comparison.
  if (model.compare(0, make.size(), make) == 0) return model;
  return make + " " + model;
}

std::string LensText(const Node& image) {
  std::string lens = TextAt(image.Find("{ExifAux}"), "LensModel");
  return lens.empty() ? TextAt(image.Find("{Exif}"), "LensModel") : lens;
}

std::string ExposureText(const Node& image) {
  const Node* exif = image.Find("{Exif}");
  if (!exif) return "";
  std::string out;
  auto add = [&out](const std::string& part) { out += (out.empty() ? "" : "  ") + part; };
  for (const char* key : {"ExposureTime", "FNumber"}) {
    const Node* value = exif->Find(key);
    if (!value) continue;
    Node words = HumanExifValue(key, *value);
    if (words.kind == Node::Kind::kString) add(words.text);
  }
  if (const Node* iso = exif->Find("ISOSpeedRatings")) {
    // The ISO value is an array, of which only the first element is shown.
    if (iso->kind == Node::Kind::kArray && !iso->items.empty() && iso->items[0].kind == Node::Kind::kInt) {
      add("ISO " + std::to_string(iso->items[0].integer));
    }
  }
  if (const Node* mm = exif->Find("FocalLength")) {
    Node words = HumanExifValue("FocalLength", *mm);
    if (words.kind == Node::Kind::kString) add(words.text);
  }
  return out;
}

}  // namespace zekhost
