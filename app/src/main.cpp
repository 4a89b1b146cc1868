// The executable `tovra`: the process entry with the real GTK shell.

#include <cstdio>
#include <string_view>

#include "app/context/config.hpp"
#include "app/entry/entry.hpp"
#include "shell/gtk/gtk_shell.hpp"

int main(int argc, char** argv) {
  // The updater starts a new executable this way before it installs it.
  if (argc == 2 && std::string_view(argv[1]) == "--version") {
    std::printf("%.*s %.*s\n", static_cast<int>(app::kProductName.size()),
                app::kProductName.data(), static_cast<int>(app::kProductVersion.size()),
                app::kProductVersion.data());
    return 0;
  }
  app::EntryHooks hooks;
  hooks.run_shell = [argc, argv](shell::AppBuilder builder) {
    return shell::gtk::run(std::move(builder), argc, argv);
  };
  return app::run(std::move(hooks));
}
