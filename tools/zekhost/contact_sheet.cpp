/*
 * Turns the gathered file entries into one HTML page. SheetEntryNode reduces each file to a flat
 * dictionary of card fields plus its full info, ContactSheetHtml collects these in one array, and
 * ScriptSafeJson writes that array into a data element of the page. In the browser the script
 * parses the element, builds a card per entry, and handles sorting, filtering and the detail
 * panel. The JSON keys, element ids and class names are shared between SheetEntryNode, the HTML
 * strings, kStyle and kScript, so a rename has to be made in all of them.
 */
#include "contact_sheet.h"

#include "card_words.h"
#include "composite.h"
#include "json_writer.h"

namespace zekhost {

namespace {

// Each input character is looked at once, so an ampersand written as part of an escape is not
// escaped again. The bytes of a multi-byte UTF-8 character never equal one of the four ASCII
// characters handled here and pass through unchanged.
std::string HtmlText(const std::string& text) {
  std::string out;
  for (char c : text) {
    switch (c) {
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '&': out += "&amp;"; break;
      case '"': out += "&quot;"; break;
      default: out += c;
    }
  }
  return out;
}

// A missing text becomes JSON null. The script tests fields for truth before adding a line to a
// card, so null leaves no blank line there.
Node StringOrNull(const std::string& text) { return text.empty() ? Node::Null() : Node::String(text); }

// The script shows and hides cards and the panel only through their `hidden` property; the
// [hidden] rules keep that working even if a display value is later given to .card or #panel. The
// panel's z-index is above the header's, so the open panel covers the sticky bar.
constexpr const char* kStyle = R"css(
body { font: 14px/1.35 system-ui, sans-serif; margin: 0; background: #f3f3f1; color: #222; }
header { position: sticky; top: 0; z-index: 1; display: flex; gap: 12px; align-items: center; flex-wrap: wrap;
         padding: 10px 16px; background: #fff; border-bottom: 1px solid #ddd; }
header h1 { font-size: 16px; margin: 0 12px 0 0; }
#count { color: #666; }
#grid { display: grid; grid-template-columns: repeat(auto-fill, minmax(220px, 1fr)); gap: 12px; padding: 16px; }
.card { background: #fff; border: 1px solid #ddd; border-radius: 6px; padding: 8px; cursor: pointer; }
.card:hover { border-color: #888; }
.card[hidden] { display: none; }
.card .frame { height: 200px; display: flex; align-items: center; justify-content: center; background: #eee; }
.card img { max-width: 100%; max-height: 200px; }
.card .name { font-weight: 600; overflow-wrap: anywhere; margin-top: 6px; }
.card .line { color: #555; font-size: 12px; overflow-wrap: anywhere; }
.card.broken { border-color: #c33; background: #fff4f4; }
.card.broken .frame { background: #f8dede; color: #a22; font-weight: 600; }
.card .error { color: #a22; font-size: 12px; overflow-wrap: anywhere; }
#panel { position: fixed; inset: 0 0 0 auto; width: min(720px, 100%); overflow: auto; background: #fff;
         box-shadow: -4px 0 16px rgba(0,0,0,.2); padding: 16px; z-index: 2; }
#panel[hidden] { display: none; }
#panel h2 { margin-top: 0; overflow-wrap: anywhere; }
#panel table { border-collapse: collapse; width: 100%; font-size: 12px; }
#panel td { border-top: 1px solid #eee; padding: 2px 6px; vertical-align: top; overflow-wrap: anywhere; }
#panel td.key { font-weight: 600; white-space: nowrap; width: 1%; }
#panel h3 { margin: 14px 0 4px; }
)css";

// Written into the page unescaped, so it must not contain a closing script tag. Texts from files
// reach the page through textContent, dataset and attributes, never as markup. Cards are built
// once: arrange() re-appends the same elements, which moves them, and applyFilter() only toggles
// `hidden`. Every filter word must occur somewhere in a card's text, so "beach 50" needs both.
// Sorting compares texts, puts cards without a value last and breaks ties by name. A $data size
// comes from its base64 length without padding: "QUI=" has 3 characters, 3 * 3 / 4 = 2.25, shown
// as 2 bytes.
constexpr const char* kScript = R"js(
(function () {
  'use strict';
  var entries = JSON.parse(document.getElementById('sheet-data').textContent);
  var grid = document.getElementById('grid');
  var sort = document.getElementById('sort');
  var filter = document.getElementById('filter');
  var count = document.getElementById('count');
  var panel = document.getElementById('panel');
  function el(tag, cls, text) {
    var e = document.createElement(tag);
    if (cls) e.className = cls;
    if (text !== undefined && text !== null) e.textContent = text;
    return e;
  }
  var cards = entries.map(function (entry, index) {
    var card = el('div', entry.error ? 'card broken' : 'card');
    card.dataset.index = index;
    card.dataset.name = entry.name;
    card.dataset.date = entry.date || '';
    card.dataset.camera = entry.camera || '';
    var frame = el('div', 'frame');
    if (entry.thumb) {
      var img = el('img');
      img.src = entry.thumb;
      img.alt = entry.name;
      frame.appendChild(img);
    } else {
      frame.textContent = entry.error ? 'cannot be read' : 'no thumbnail';
    }
    card.appendChild(frame);
    card.appendChild(el('div', 'name', entry.name));
    ['date', 'camera', 'lens', 'exposure', 'size'].forEach(function (field) {
      if (entry[field]) card.appendChild(el('div', 'line ' + field, entry[field]));
    });
    if (entry.error) card.appendChild(el('div', 'error', entry.error));
    card.searchText = [entry.name, entry.date, entry.camera, entry.lens, entry.exposure, entry.error]
        .filter(Boolean).join(' ').toLowerCase();
    card.addEventListener('click', function () { open(entry); });
    return card;
  });
  function compare(field) {
    return function (a, b) {
      var x = a.dataset[field], y = b.dataset[field];
      if (x !== y) {
        if (!x) return 1;  // without a value: last
        if (!y) return -1;
        return x < y ? -1 : 1;
      }
      return a.dataset.name < b.dataset.name ? -1 : a.dataset.name > b.dataset.name ? 1 : 0;
    };
  }
  function arrange() {
    cards.slice().sort(compare(sort.value)).forEach(function (card) { grid.appendChild(card); });
  }
  function applyFilter() {
    var words = filter.value.toLowerCase().split(/\s+/).filter(Boolean);
    var shown = 0;
    cards.forEach(function (card) {
      card.hidden = !words.every(function (w) { return card.searchText.indexOf(w) >= 0; });
      if (!card.hidden) shown++;
    });
    count.textContent = shown + ' of ' + cards.length + ' files';
  }
  function special(value) {
    var keys = Object.keys(value);
    if (keys.length !== 1 || keys[0].charAt(0) !== '$') return null;
    var v = value[keys[0]];
    switch (keys[0]) {
      case '$data': return 'data, ' + Math.floor(String(v).replace(/=+$/, '').length * 3 / 4) + ' bytes';
      case '$image': return 'image ' + v.width + 'x' + v.height;
      default: return typeof v === 'string' ? v : JSON.stringify(v);
    }
  }
  function cell(value) {
    var td = el('td');
    if (value === null) {
      td.textContent = 'null';
    } else if (Array.isArray(value)) {
      if (value.every(function (v) { return v === null || typeof v !== 'object'; })) {
        td.textContent = '[' + value.map(function (v) { return typeof v === 'string' ? v : String(v); }).join(', ') + ']';
      } else {
        var t = el('table');
        value.forEach(function (v, i) { t.appendChild(row(String(i), v)); });
        td.appendChild(t);
      }
    } else if (typeof value === 'object') {
      var s = special(value);
      if (s !== null) td.textContent = s; else td.appendChild(table(value));
    } else {
      td.textContent = String(value);
    }
    return td;
  }
  function row(key, value) {
    var tr = el('tr');
    tr.appendChild(el('td', 'key', key));
    tr.appendChild(cell(value));
    return tr;
  }
  function table(dict) {
    var t = el('table');
    Object.keys(dict).forEach(function (k) { t.appendChild(row(k, dict[k])); });
    return t;
  }
  function open(entry) {
    panel.textContent = '';
    var close = el('button', 'close', 'Close');
    close.addEventListener('click', function () { panel.hidden = true; });
    panel.appendChild(close);
    panel.appendChild(el('h2', null, entry.name));
    if (entry.error) panel.appendChild(el('p', 'error', entry.error));
    if (entry.gps) {
      var p = el('p', 'position', 'Position: ' + entry.gps[0].toFixed(6) + ', ' + entry.gps[1].toFixed(6));
      panel.appendChild(p);
    }
    var info = entry.info || {};
    var head = {};
    ['file', 'type', 'count', 'status', 'error'].forEach(function (k) { if (k in info) head[k] = info[k]; });
    panel.appendChild(table(head));
    if (info.properties) {
      panel.appendChild(el('h3', null, 'properties'));
      panel.appendChild(table(info.properties));
    }
    (info.images || []).forEach(function (image, i) {
      panel.appendChild(el('h3', null, 'image ' + i));
      panel.appendChild(table(image));
      if (info.composite && info.composite[i]) {
        panel.appendChild(el('h3', null, 'composite ' + i));
        panel.appendChild(table(info.composite[i]));
      }
    });
    panel.hidden = false;
    panel.scrollTop = 0;
  }
  document.addEventListener('keydown', function (e) { if (e.key === 'Escape') panel.hidden = true; });
  sort.addEventListener('change', arrange);
  filter.addEventListener('input', applyFilter);
  arrange();
  applyFilter();
})();
)js";

}  // namespace

// The card's fields come from the first image alone, so a file with many images is sorted and
// filtered by image 0. The panel still lists all of them, because it reads the `info` entry.
Node SheetEntryNode(const SheetEntry& entry) {
  const Node* images = entry.info.Find("images");
  // The tests run in this order so that items[0] is touched only when there is an array with
  // something in it. A file that failed to open has no "images" entry, since InfoNode returns
  // before adding one. The pointer leads into `entry.info` and is not owned here.
  const Node* first = images && images->kind == Node::Kind::kArray && !images->items.empty() ? &images->items[0]
                                                                                            : nullptr;
  Node n;
  n.kind = Node::Kind::kDictionary;
  n.entries.emplace_back("name", Node::String(entry.name));
  n.entries.emplace_back("thumb", StringOrNull(entry.thumb));
  n.entries.emplace_back("error", StringOrNull(entry.error));
  // Stands in when there is no image, so the calls below need no separate branch. `image` is a
  // reference to it, so it has to live as long as `image` is used.
  Node empty;
  const Node& image = first ? *first : empty;
  const Node composite = CompositeOf(image);
  // Looks a key up in the composite group and passes on only a string; an absent entry or one of
  // another kind gives null.
  auto composite_text = [&](const char* key) {
    const Node* v = composite.Find(key);
    return v && v->kind == Node::Kind::kString ? Node::String(v->text) : Node::Null();
  };
  n.entries.emplace_back("date", composite_text("CaptureDate"));
  n.entries.emplace_back("camera", StringOrNull(CameraText(image)));
  n.entries.emplace_back("lens", StringOrNull(LensText(image)));
  n.entries.emplace_back("exposure", StringOrNull(ExposureText(image)));
  // These sizes already have the orientation applied: an image stored as 4032 by 3024 with
  // orientation 6 is shown as "3024 x 4032". Both sides must be present, or the size is null.
  const Node* width = composite.Find("UprightWidth");
  const Node* height = composite.Find("UprightHeight");
  n.entries.emplace_back("size", width && height ? Node::String(std::to_string(width->integer) + " x " +
                                                                std::to_string(height->integer))
                                                 : Node::Null());
  // A position needs both coordinates; with one missing, `gps` is null and the panel leaves the
  // line out.
  const Node* latitude = composite.Find("GPSLatitude");
  const Node* longitude = composite.Find("GPSLongitude");
  if (latitude && longitude) {
    Node pair;
    pair.kind = Node::Kind::kArray;
    // Latitude goes first: the script reads gps[0] and gps[1] in that order and calls toFixed on
    // them, so they must stay numbers and not become text.
    pair.items = {*latitude, *longitude};
    n.entries.emplace_back("gps", std::move(pair));
  } else {
    n.entries.emplace_back("gps", Node::Null());
  }
  // The whole dictionary goes along because the panel builds its tables from it, without reading
  // any other file.
  n.entries.emplace_back("info", entry.info);
  return n;
}

std::string ScriptSafeJson(const Node& node) {
  std::string json = ToJson(node, -1);
  std::string out;
  // A lower bound only: each escaped character grows from one byte to six, and the string then
  // grows as needed.
  out.reserve(json.size());
  for (char c : json) {
    switch (c) {
      case '<': out += "\\u003c"; break;
      case '>': out += "\\u003e"; break;
      case '&': out += "\\u0026"; break;
      default: out += c;
    }
  }
  return out;
}

// Builds the page from top to bottom in the order the browser needs: the script at the end runs as
// soon as it is parsed, so the controls, the grid, the panel and the data element must all come
// before it.
std::string ContactSheetHtml(const std::vector<SheetEntry>& entries, const std::string& title) {
  Node all;
  all.kind = Node::Kind::kArray;
  // The order of `entries` is kept in the JSON, but the script sorts the cards when the page
  // loads, by name at first.
  for (const SheetEntry& e : entries) all.items.push_back(SheetEntryNode(e));
  std::string html;
  // The charset stands ahead of the title, so that names outside ASCII are read as UTF-8 from the
  // start.
  html += "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n";
  // Nothing but this folder: no fetches, no remote fonts or scripts.
  html += "<meta http-equiv=\"Content-Security-Policy\" content=\"default-src 'none'; img-src 'self' file: data:; "
          "style-src 'unsafe-inline'; script-src 'unsafe-inline'\">\n";
  html += "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n";
  html += "<title>" + HtmlText(title) + "</title>\n<style>" + kStyle + "</style>\n</head>\n<body>\n";
  html += "<header><h1>" + HtmlText(title) + "</h1>\n";
  // Each option's value is the name of a data attribute the script sets on the cards, and
  // compare() looks it up by that name. A new option therefore needs a matching card.dataset line
  // in kScript.
  html += "<label>Sort by <select id=\"sort\"><option value=\"name\">name</option><option value=\"date\">date</option>"
          "<option value=\"camera\">camera</option></select></label>\n";
  html += "<input id=\"filter\" type=\"search\" placeholder=\"Filter: name, camera, lens, date\" size=\"32\">\n";
  html += "<span id=\"count\"></span></header>\n";
  html += "<main id=\"grid\"></main>\n<aside id=\"panel\" hidden></aside>\n";
  // The application/json type makes this a data block that the browser keeps as text and does not
  // run.
  html += "<script type=\"application/json\" id=\"sheet-data\">" + ScriptSafeJson(all) + "</script>\n";
  html += "<script>" + std::string(kScript) + "</script>\n</body>\n</html>\n";
  return html;
}

}  // namespace zekhost
