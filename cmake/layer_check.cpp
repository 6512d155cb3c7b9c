// Linked with every object of the lower layers and nothing above them, so
// that a call from platform/, core/ or a subsystem into a higher folder
// fails the build.
int main() { return 0; }
