// zekhost keys, types and classes: what the plugin registered and what the
// running system offers, asked through the registered methods.
#include <cstdio>

#include "commands.h"
#include "json_writer.h"
#include "tree_writer.h"

namespace zekhost {

namespace {

// Tells key accessors by shape: no parameters, a single string as result, and a name of at least
// two characters starting with "k". RunKeys calls what passes without arguments, so the parameter
// check must stay.
bool IsKeyAccessor(const zekrt::MethodInfo& m) {
  return m.signature.params.empty() && m.signature.result_type == "string" && !m.signature.result_array &&
         m.signature.name.size() > 1 && m.signature.name[0] == 'k';
}

Node Dictionary() {
  Node n;
  n.kind = Node::Kind::kDictionary;
  return n;
}

Node Array() {
  Node n;
  n.kind = Node::Kind::kArray;
  return n;
}

void Print(const Node& document, bool json) {
  std::string out;
  if (json) {
    AppendJson(out, document, 0);
    out += '\n';
  } else {
    AppendTreeEntries(out, document, 0);
  }
  std::fwrite(out.data(), 1, out.size(), stdout);
}

// A table of texts for the tree form: each declaration on its own line.
Node Declarations(const std::vector<zekrt::MethodInfo>& methods) {
  Node list = Array();
  for (const auto& m : methods) list.items.push_back(Node::String(m.declaration));
  return list;
}

// Writes the label with the number of items, then one item per line. It prints each item's text,
// so the list must hold string nodes, as Declarations makes them.
void AppendTreeList(std::string& out, std::string_view label, const Node& list) {
  out += "  ";
  out += label;
  out += ": " + std::to_string(list.items.size()) + "\n";
  for (const auto& item : list.items) out += "    " + item.text + "\n";
}

void NoFiles(const Args& args, const char* command) {
  if (!args.positionals.empty()) throw UsageError(std::string(command) + " takes no FILE");
}

}  // namespace

int RunKeys(Session* session, const Args& args) {
  NoFiles(args, "keys");
  Session& s = *session;
  Node document = Dictionary();
  for (auto cls : {kSourceClass, kDestinationClass}) {
    const zekrt::ClassView* view = s.rt().FindClass(cls);
    // A class the runtime does not know is left out of the document, and the exit status stays 0.
    if (!view) continue;
    Node keys = Dictionary();
    for (const auto& m : view->shared_methods) {
      if (!IsKeyAccessor(m)) continue;
      Outcome text = s.Shared(cls, m.declaration);
      // A key whose accessor fails stays in the listing with a null value, so its name is not
      // lost.
      keys.entries.emplace_back(m.signature.name, text.ok() ? NodeFromHost(s.rt(), text.value) : Node::Null());
    }
    document.entries.emplace_back(std::string(cls), std::move(keys));
  }
  Print(document, args.Has("--json"));
  return 0;
}

int RunTypes(Session* session, const Args& args) {
  NoFiles(args, "types");
  Session& s = *session;
  Node document = Dictionary();
  const std::pair<const char*, std::string_view> lists[] = {{"readable", kSourceClass},
                                                            {"writable", kDestinationClass}};
  int status = 0;
  for (const auto& [label, cls] : lists) {
    Outcome types = s.Shared(cls, "TypeIdentifiers");
    // One failed query does not stop the other: the error goes to stderr, the status becomes 1,
    // and the loop carries on.
    if (!types.ok()) {
      std::fprintf(stderr, "zekhost: %s\n", types.error.c_str());
      status = 1;
    }
    Node list = NodeFromHost(s.rt(), types.value);
    // Whatever is not an array, as after a failed query, becomes an empty list. Both labels are
    // therefore present in the output, and the loops below can go through items.
    if (list.kind != Node::Kind::kArray) list = Array();
    document.entries.emplace_back(label, std::move(list));
  }
  if (args.Has("--json")) {
    Print(document, true);
  } else {
    // The tree form is written by hand here, as a label line with the bare identifiers indented by
    // two spaces below it.
    std::string out;
    for (const auto& [label, list] : document.entries) {
      out += label + ":\n";
      for (const auto& item : list.items) out += "  " + item.text + "\n";
    }
    std::fwrite(out.data(), 1, out.size(), stdout);
  }
  return status;
}

int RunClasses(Session* session, const Args& args) {
  NoFiles(args, "classes");
  Session& s = *session;
  // One document is built for both forms: JSON prints it whole, and the text form below reads it
  // back by entry name.
  Node document = Array();
  for (const auto& name : s.rt().ClassNames()) {
    const zekrt::ClassView* view = s.rt().FindClass(name);
    // A name without a class view is passed over, so every class node added below has all five
    // entries.
    if (!view) continue;
    Node cls = Dictionary();
    cls.entries.emplace_back("name", Node::String(view->name));
    Node properties = Array();
    for (const auto& p : view->properties) {
      Node prop = Dictionary();
      prop.entries.emplace_back("name", Node::String(p.name));
      prop.entries.emplace_back("type", Node::String(p.type));
      properties.items.push_back(std::move(prop));
    }
    cls.entries.emplace_back("properties", std::move(properties));
    cls.entries.emplace_back("methods", Declarations(view->methods));
    Node constants = Array();
    for (const auto& c : view->constants) constants.items.push_back(Node::String(c));
    cls.entries.emplace_back("constants", std::move(constants));
    cls.entries.emplace_back("shared_methods", Declarations(view->shared_methods));
    document.items.push_back(std::move(cls));
  }
  if (args.Has("--json")) {
    Print(document, true);
    return 0;
  }
  std::string out;
  // The Find results are used without a null check. That holds because the loop above gives each
  // class these entries under the same names; renaming or dropping one there means changing it
  // here too.
  for (const auto& cls : document.items) {
    out += cls.Find("name")->text + "\n";
    out += "  properties: " + std::to_string(cls.Find("properties")->items.size()) + "\n";
    for (const auto& p : cls.Find("properties")->items) {
      out += "    " + p.Find("name")->text + " As " + p.Find("type")->text + "\n";
    }
    AppendTreeList(out, "methods", *cls.Find("methods"));
    AppendTreeList(out, "constants", *cls.Find("constants"));
    // The entry is "shared_methods" with an underscore, as in the JSON; only the printed label has
    // a space.
    AppendTreeList(out, "shared methods", *cls.Find("shared_methods"));
  }
  std::fwrite(out.data(), 1, out.size(), stdout);
  return 0;
}

}  // namespace zekhost
