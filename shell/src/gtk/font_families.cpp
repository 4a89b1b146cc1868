#include <fontconfig/fontconfig.h>

#include <string>
#include <vector>

#include "shell/gtk/gtk_shell.hpp"

namespace shell::gtk {

namespace {

// Whether the font configuration lists a font whose family is `family`. Listing, unlike
// matching, never substitutes: a family the system lacks lists nothing, and so does a generic
// name, which is only an alias of the configuration.
bool has_family(const std::string& family) {
  FcPattern* pattern = FcPatternCreate();
  if (!pattern) return false;
  FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8*>(family.c_str()));
  FcObjectSet* objects = FcObjectSetBuild(FC_FAMILY, static_cast<char*>(nullptr));
  FcFontSet* fonts = objects ? FcFontList(nullptr, pattern, objects) : nullptr;
  const bool found = fonts && fonts->nfont > 0;
  if (fonts) FcFontSetDestroy(fonts);
  if (objects) FcObjectSetDestroy(objects);
  FcPatternDestroy(pattern);
  return found;
}

}  // namespace

std::vector<std::string> system_font_families(const std::vector<std::string>& families) {
  std::vector<std::string> installed;
  for (const auto& family : families) {
    if (!family.empty() && family.find('\0') == std::string::npos && has_family(family)) {
      installed.push_back(family);
    }
  }
  return installed;
}

}  // namespace shell::gtk
