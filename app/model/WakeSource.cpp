#include "app/model/WakeSource.hpp"

// The signal and meta-object of WakeSource are generated beside this file.
