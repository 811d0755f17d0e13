// The client's entry: everything happens in run, which never returns.

#include "src/lib/run.hpp"

#if KESTROVA_WITH_GTK
#include "veyra/backends/gtk/gtk_backend.hpp"
#else
#include "veyra/backends/inproc/inproc_backend.hpp"
#endif

int main() {
  kestrova::StartupOptions options;
#if KESTROVA_WITH_GTK
  options.make_backend = [] { return veyra::make_gtk_backend(); };
#else
  options.make_backend = [] { return std::make_unique<veyra::InprocBackend>(); };
#endif
  kestrova::run(std::move(options));
}
