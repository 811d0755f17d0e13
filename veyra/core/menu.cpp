#include "veyra/core/menu.hpp"

namespace veyra {

Menu default_menu(const std::string& app_name, const PackageIdentity&) {
  using enum StandardItem;
  const MenuItem separator{Separator, ""};
  return {
      {app_name,
       "",
       {{About, "About " + app_name},
        separator,
        {Services, "Services"},
        separator,
        {Hide, "Hide " + app_name},
        {HideOthers, "Hide Others"},
        separator,
        {Quit, "Quit " + app_name}}},
      {"File", "", {{CloseWindow, "C&lose Window"}}},
      {"Edit",
       "",
       {{Undo, "Undo"},
        {Redo, "Redo"},
        separator,
        {Cut, "Cu&t"},
        {Copy, "&Copy"},
        {Paste, "&Paste"},
        {SelectAll, "Select &All"}}},
      {"View", "", {{ToggleFullScreen, "Toggle Full Screen"}}},
      {"Window",
       "__veyra_window_menu__",
       {{Minimize, "&Minimize"}, {Zoom, "Zoom"}, separator, {CloseWindow, "C&lose Window"}}},
      {"Help", "__veyra_help_menu__", {}},
  };
}

std::string display_title(std::string_view title) {
  std::string shown;
  for (char c : title)
    if (c != '&') shown.push_back(c);
  return shown;
}

}  // namespace veyra
