// Linked into the programs of tests that use the real X display (XSERVER):
// their main leaves Qt's platform alone.
extern const bool pavixTestOnDisplay = true;
