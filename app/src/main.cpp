// The executable `tovra`: the process entry with the real GTK shell.

#include "app/entry/entry.hpp"
#include "shell/gtk/gtk_shell.hpp"

int main(int argc, char** argv) {
  app::EntryHooks hooks;
  hooks.run_shell = [argc, argv](shell::AppBuilder builder) {
    return shell::gtk::run(std::move(builder), argc, argv);
  };
  return app::run(std::move(hooks));
}
