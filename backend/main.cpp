// tarnel-backend: the local API without the desktop window.
#include <signal.h>

#include <cstdio>
#include <cstring>
#include <iostream>
#include <optional>
#include <string>

#include "backend_host.h"
#include "platform/system_info.h"

namespace {

const char* const kUsage =
    "usage: tarnel-backend [--root DIR] [--host HOST] [--port N]\n"
    "\n"
    "Serves the Tarnel local API until interrupted.\n"
    "  --root DIR   application root (default: the directory of this program)\n"
    "  --host HOST  address to listen on (default: 127.0.0.1)\n"
    "  --port N     port to listen on, 0 picks a free one (default: 8765)\n"
    "  --help       show this text\n";

std::optional<int> parse_port(const std::string& text) {
  try {
    size_t used = 0;
    // stoi skips leading white space and accepts a sign, so " 80" and "-0" pass; used == size
    // rejects trailing text such as "80x", and an overflow throws and is caught.
    int port = std::stoi(text, &used);
    if (used == text.size() && port >= 0 && port <= 65535) return port;
  } catch (const std::exception&) {
  }
  return std::nullopt;
}

int fail(const std::string& message) {
  std::cerr << "tarnel-backend: " << message << "\n";
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  tarnel::BackendOptions options;
  options.root = tarnel::executable_dir();
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    // The option's argument, if one follows.
    auto value = [&]() -> std::optional<std::string> {
      if (i + 1 >= argc) return std::nullopt;
      // Advancing i keeps the option's argument from being read again as an option.
      return std::string(argv[++i]);
    };
    if (arg == "--help" || arg == "-h") {
      std::cout << kUsage;
      return 0;
    } else if (arg == "--root") {
      auto v = value();
      // fail adds its own line break after the usage text.
      if (!v || v->empty()) return fail("--root needs a directory\n" + std::string(kUsage));
      options.root = *v;
    } else if (arg == "--host") {
      auto v = value();
      if (!v || v->empty()) return fail("--host needs an address\n" + std::string(kUsage));
      options.host = *v;
    } else if (arg == "--port") {
      auto v = value();
      auto port = v ? parse_port(*v) : std::nullopt;
      if (!port) return fail("--port needs a number from 0 to 65535\n" + std::string(kUsage));
      options.port = *port;
    } else {
      return fail("unknown option " + arg + "\n" + std::string(kUsage));
    }
  }

  // Signals are taken by sigtimedwait below, so every thread started from here on has them blocked.
  sigset_t stop_signals;
  sigemptyset(&stop_signals);
  sigaddset(&stop_signals, SIGINT);
  sigaddset(&stop_signals, SIGTERM);
  // SIGINT and SIGTERM stay pending while blocked until sigtimedwait takes them, so no handler
  // runs in any thread.
  pthread_sigmask(SIG_BLOCK, &stop_signals, nullptr);

  std::unique_ptr<tarnel::BackendServer> server;
  int port = 0;
  try {
    server = std::make_unique<tarnel::BackendServer>(options);
    // Binding here, before serving, reports a taken address to the user and resolves port 0 to the
    // real port before it is printed.
    port = server->bind();
  } catch (const std::exception& e) {
    return fail(e.what());
  }

  // Every return from here on destroys backend, which stops the server and joins its thread.
  tarnel::BackendThread backend(std::move(server));
  std::printf("listening on http://%s:%d\n", options.host.c_str(), port);
  std::fflush(stdout);

  // The one-second timeout lets the loop notice finished() when serving ends without a signal; a
  // timeout returns -1 and the loop goes round again.
  timespec tick{1, 0};
  while (!backend.finished()) {
    int sig = sigtimedwait(&stop_signals, nullptr, &tick);
    if (sig == SIGINT || sig == SIGTERM) {
      backend.stop();
      // The destructor's later stop finds the thread already joined and does nothing.
      return 0;
    }
  }
  return fail("the server stopped unexpectedly; see logs/app.log");
}
