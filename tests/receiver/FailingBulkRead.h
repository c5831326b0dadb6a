#pragma once
// Test double: this program's usb_bulk_read, found ahead of the simulator's,
// fails every read with a chosen error while one is set and hands the call
// on otherwise. A receiver that answers no read this way is one the
// simulator cannot play.
namespace pavix::test {

// error is a negative errno; 0 lets reads through again.
void FailBulkReads(int error);
// Reads failed so far.
int FailedBulkReads();

} // namespace pavix::test
