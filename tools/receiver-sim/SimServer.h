#pragma once
// The simulator's control channels: the command language shared by the
// scenario file, the local socket and pavix_sim_command.
#include <string>

namespace sim {

// Runs one command line; the answer starts with "ok" or "error".
std::string Execute(const std::string& line);

// Starts the socket server and loads the scenario; called once by usb_init,
// so only a process that really uses USB serves.
void StartServers();

// The scenario's clock starts when the program first opens the receiver.
void OnReceiverOpened();

// Where the control socket lives: $PAVIX_SIM_SOCKET, else
// $XDG_RUNTIME_DIR/pavix-receiver-sim, else /tmp/pavix-receiver-sim-<uid>.
std::string SocketPath();

} // namespace sim
