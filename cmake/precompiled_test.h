// What tests include beyond that.
#include <gmock/gmock.h>

#include <random>
