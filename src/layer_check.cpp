// Linked with one application library whole and only the libraries it names: a call into a
// folder above it fails to link, whatever the program itself happens to pull in.
int main() { return 0; }
