# Builds the MIDI patch set: the instruments and drums the tune plays, from
# Debian's freepats, packed by pat2dat with the index Allegro reads.
#   cmake -DPAT2DAT=... -DCFG=freepats.cfg -DPATS=freepats-dir -DMIDI=tune.mid
#         -DWORK=dir -DOUT=patches.dat -P patches.cmake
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
# pat2dat finds patches relative to the index, so it sits beside links to
# the patch folders.
file(REMOVE_RECURSE "${WORK}")
file(MAKE_DIRECTORY "${WORK}")
foreach(folder Tone_000 Drum_000)
  file(CREATE_LINK "${PATS}/${folder}" "${WORK}/${folder}" SYMBOLIC)
endforeach()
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
