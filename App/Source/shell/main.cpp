// The program's entry: hands the command line to the application.
namespace ktrn { int ProgramMain(int argc, char **argv); }

int main(int argc, char **argv) { return ktrn::ProgramMain(argc, argv); }
