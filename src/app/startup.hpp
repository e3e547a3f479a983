#pragma once
// Steps of the program entry that clear the ground before serving.
#include <string>

namespace tarvelo {

// Kills every process that listens on TCP `port`, printing
// "[STARTUP] Killing old process on port {port}: PID {pid} ({name})" and
// waiting up to 5 seconds for each. Errors for one process are ignored.
void _kill_port(int port);

// Kills leftover hidden Tally processes of this installation: executable name
// containing "tally" (without regard to case), running as this process's user
// from a working folder inside SHADOW_BASE_DIR. Nothing else is touched,
// whatever its command line mentions.
void kill_leftover_shadows();

// Opens the system browser on `url` after 2 seconds, on a detached thread;
// says so on the console when no browser can be opened.
void _open_browser(const std::string& url);

}  // namespace tarvelo
