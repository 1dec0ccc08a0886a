#include <cstdlib>
#include <ctime>

#include "game.h"

int main() {
    srand(static_cast<unsigned>(time(nullptr)));
    Game* game = new Game;  // lives until the menu ends the process
    game->main_menu();
}
END_OF_MAIN()
