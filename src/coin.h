#pragma once

// A core value or a ring coin's value: 1 to 9.
int roll_value();

// One coin of the board. A coin is present only while its value is above 0;
// ring coins that are away count up through -2, -1 and 0.
class Coin {
public:
    Coin() = default;

    int Value() const { return value; }
    bool Selected() const { return selected; }

    void set_value();  // random 1 to 9
    void set_entry(int v) { value = v; }
    void select_coin() { selected = true; }
    // End-of-turn rule: entry coins keep their value, ring coins age.
    void change_value(bool inner);

private:
    int value = 0;
    bool selected = false;
};
