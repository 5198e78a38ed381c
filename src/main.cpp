#include "run/session.h"
#include "velm/die.h"

int main(int argc, char** argv) {
  // Never destroyed: the process ends through velm::Exit, which keeps everything to the end.
  static auto* session = new velmora::Session;
  velm::Exit(velmora::Run(*session, argc, argv));
}
