// vesk-cmtool: writes the demo models, dumps CM files as text, or writes a
// large generated model for measurements.
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <string>

#include "core/Logs.h"
#include "models/CM_Parser.h"
#include "models/CM_Writer.h"
#include "platform/PL_Files.h"
#include "platform/PL_System.h"
#include "tools/cmtool/CMT_Models.h"

namespace {

// Picks one of three commands from the first argument, each with its own demand on the argument
// count, and falls through to the usage text and status 2 when none fits. Before that, main
// installs error handlers that print to stderr and end the process, so they are in place for
// whatever model work the command does.
int usage() {
  std::cerr << "usage: vesk-cmtool demo [folder]        write the demo models (default data/models)\n"
               "       vesk-cmtool dump file...          list the chunks and records of CM files\n"
               "       vesk-cmtool large file triangles  write one generated model of about that size\n";
  return 2;
}

int dump(const std::string& fileName) {
  std::string image;
  if (!platform::ReadWholeFile(fileName, image)) {
    std::cerr << "cannot read " << fileName << "\n";
    return 1;
  }
  std::cout << "file " << fileName << " (" << image.size() << " bytes)\n";
  // Lists the chunks from the raw bytes before the tree is parsed, so this output does not depend
  // on the load below.
  cmtool::DumpChunks(image, std::cout);
  CMTreeClass tree;
  tree.LoadFromMemory(reinterpret_cast<const uint8_t*>(image.data()), image.size(), fileName);
  cmtool::DumpTree(tree, std::cout);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  platform::SetHeadless(true);
  SetLogsFolder("/tmp/vesk-cmtool-logs");  // a tool leaves no logs in the data folder
  ErrorReportHandlers handlers;
  handlers.releaseDisplay = [] {};
  handlers.showMessage = [](const std::string& message) { std::cerr << "error: " << message << "\n"; };
  // Ends the whole process with status 1, so a dump of several files stops at the one that gets
  // here.
  handlers.shutdown = [] { std::exit(1); };
  SetErrorReportHandlers(handlers);
  SetLogSwitches(false, false);

  if (argc < 2) return usage();
  std::string command = argv[1];
  if (command == "demo") {
    std::string folder = argc > 2 ? argv[2] : "data/models";
    for (const std::string& file : cmtool::WriteDemoModels(folder)) std::cout << folder << "/" << file << "\n";
    return 0;
  }
  if (command == "dump" && argc > 2) {
    int result = 0;
    // An unreadable file does not stop the loop: results 0, 1, 0 combine to 1.
    for (int i = 2; i < argc; ++i) result |= dump(argv[i]);
    return result;
  }
  if (command == "large" && argc == 4) {
    CMTreeClass tree;
    cmtool::MakeLargeModel(tree, std::atoi(argv[3]));
    return CMSaveTree(tree, argv[2]) ? 0 : 1;
  }
  return usage();
}
