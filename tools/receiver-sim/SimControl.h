#pragma once
// The simulator's C interface beside libusb-0.1: what a test or the program's
// hot-plug layer may call once libpavix-receiver-sim.so is loaded. Look the
// functions up with dlsym(RTLD_DEFAULT, ...): they exist only in a process that
// runs with the simulator.
#ifdef __cplusplus
extern "C" {
#endif

// Runs one simulator command (the scenario and socket language, see README.md)
// and writes its answer ("ok ...", "error ...") into reply. Returns 1 on "ok".
int pavix_sim_command(const char* line, char* reply, int replySize);

// Hot-plug events of the simulated receiver. The descriptor becomes readable
// when an event waits; pavix_hotplug_next_event takes one: kind 1 arrival,
// 2 removal, with the device's vendor and product ids. Returns 1 when an
// event was taken, 0 when none waits.
int pavix_hotplug_event_fd(void);
int pavix_hotplug_next_event(int* kind, unsigned* vendor, unsigned* product);

#ifdef __cplusplus
}
#endif
