// Program entry: the core's start-up, then its endless frame loop.
#include "core/Logs.h"

int main(int argc, char** argv) {
  MarkMainThread();
  return 0;
}
