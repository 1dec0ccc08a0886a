#include "coin.h"

#include <cstdlib>

int roll_value() { return rand() % 9 + 1; }

void Coin::set_value() { value = roll_value(); }

void Coin::change_value(bool inner) {
    if (!inner) {
        // A ring coin ages by one; a taken coin, or one past 9, goes away
        // (-2) and comes back three turns later showing 1.
        ++value;
        if (value > 9 || selected) value = -2;
    }
    selected = false;
}
