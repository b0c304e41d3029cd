// Compares our text of real HTML manuals installed on this machine with
// what html2text makes of them, word by word. Skipped when neither the
// manuals nor html2text are present.
#include <gtest/gtest.h>
