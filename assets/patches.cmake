# Builds the MIDI patch set: the instruments and drums the tune plays, from
# Debian's freepats, packed by pat2dat with the index Allegro reads.
#   cmake -DPAT2DAT=... -DRETUNE=mrv_retune -DCFG=freepats.cfg -DPATS=freepats-dir
#         -DMIDI=tune.mid -DWORK=dir -DOUT=patches.dat -P patches.cmake
#
# The index is made from TiMidity's index of freepats. The two differ: TiMidity numbers programs from 0 under "bank 0" and lists
# the drum kit under "drumset 0"; Allegro numbers programs from 1 and wants
# the drums in a "129 begin_multipatch" ... "end_multipatch" block keyed by
# note. Only bank 0 and drum set 0 are General MIDI's, so only they are
# carried over, with their options (Allegro reads none of them today, but
# they say what the patch set's maker meant).
file(STRINGS "${CFG}" lines)
set(section none)
set(tones "")
set(drums "")
foreach(line IN LISTS lines)
  string(REGEX REPLACE "#.*" "" line "${line}")
  string(STRIP "${line}" line)
  if(line MATCHES "^bank[ \t]+([0-9]+)$")
    set(section tone-${CMAKE_MATCH_1})
  elseif(line MATCHES "^drumset[ \t]+([0-9]+)$")
    set(section drum-${CMAKE_MATCH_1})
  elseif(line MATCHES "^([0-9]+)[ \t]+([^ \t].*)$")
    set(number ${CMAKE_MATCH_1})
    string(REGEX REPLACE "[ \t]+" " " entry "${CMAKE_MATCH_2}")
    if(section STREQUAL tone-0 AND number LESS 128)
      math(EXPR number "${number} + 1")
      string(APPEND tones "${number} ${entry}\n")
    elseif(section STREQUAL drum-0 AND number LESS 128)
      string(APPEND drums "${number} ${entry}\n")
    endif()
  endif()
endforeach()
if(tones STREQUAL "" OR drums STREQUAL "")
  message(FATAL_ERROR "${CFG} lists no General MIDI instruments or no drum kit")
endif()
# pat2dat finds patches relative to the index, so it sits beside a copy of
# each instrument, cut down to the waveforms the tune's notes play on it, and
# of each drum, made to sound at the pitch it was recorded at whatever key
# strikes it.
# copy_patches(WHAT FOLDER ENTRIES [ARG...]): each "N FOLDER/file" entry
# copied from freepats by mrv_retune ARG... N.
function(copy_patches what folder entries)
  string(REGEX MATCHALL "[0-9]+ ${folder}/[^ \n]+" files "${entries}")
  foreach(entry IN LISTS files)
    string(REGEX MATCH "^([0-9]+) (.*)$" entry "${entry}")
    if(NOT EXISTS "${PATS}/${CMAKE_MATCH_2}")
      continue()  # pat2dat says so if the tune plays it
    endif()
    execute_process(COMMAND "${RETUNE}" ${ARGN} ${CMAKE_MATCH_1} "${PATS}/${CMAKE_MATCH_2}" "${WORK}/${CMAKE_MATCH_2}"
                    RESULT_VARIABLE status ERROR_VARIABLE err)
    if(NOT status EQUAL 0)
      message(FATAL_ERROR "the ${what} ${CMAKE_MATCH_2} could not be copied:\n${err}")
    endif()
  endforeach()
endfunction()
file(REMOVE_RECURSE "${WORK}")
file(MAKE_DIRECTORY "${WORK}/Drum_000" "${WORK}/Tone_000")
copy_patches(instrument Tone_000 "${tones}" --for "${MIDI}")
copy_patches(drum Drum_000 "${drums}")
file(WRITE "${WORK}/default.cfg" "# General MIDI programs 1 to 128\n${tones}# the drum kit, by note\n129 begin_multipatch\n${drums}end_multipatch\n")

# pat2dat only warns of an instrument it cannot find, and the tune would
# play it as silence: that is a failed build.
file(REMOVE "${OUT}")
execute_process(COMMAND "${PAT2DAT}" -v "${WORK}/default.cfg" "${MIDI}" -o "${OUT}"
                RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err)
string(REGEX MATCHALL "[^\n]*can't find[^\n]*" missing "${out}${err}")
if(NOT status EQUAL 0 OR missing OR NOT EXISTS "${OUT}")
  file(REMOVE "${OUT}")
  list(JOIN missing "\n" missing)
  message(FATAL_ERROR "pat2dat could not build the patch set (${status}):\n${missing}\n${err}")
endif()
