// Every global object of the application, defined in one file so that they are built in this
// order and destroyed in the reverse order (the C++ rule within one translation unit).
#include "dictionary.h"
#include "osman.h"
#include "plrfile.h"

namespace ktrn {

Dictionary dictionary;
OSMan osMan;
PlayerFile playerFile;

}  // namespace ktrn
