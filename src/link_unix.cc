#include "link_unix.h"
