# Writes the default entry coins, one value per line, only when no entry-coin
# file is there: a rebuild never touches the player's saves.
if(NOT EXISTS "${DST}")
  string(REPLACE "," "\n" lines "${VALUES}")
  file(WRITE "${DST}" "${lines}\n")
endif()
