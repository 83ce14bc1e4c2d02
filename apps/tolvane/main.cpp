// The program's entry point; everything else lives in tolvane_app.
int tolvaneMain(int argc, char** argv);

int main(int argc, char** argv) { return tolvaneMain(argc, argv); }
