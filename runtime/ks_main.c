// The program kestrel-game. All of the host is in the library beside it.

int host_main(int argc, char** argv);

int main(int argc, char** argv) { return host_main(argc, argv); }
