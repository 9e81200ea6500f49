# The embedded pictures and the custom look-and-feel, painted into images (no display needed).
tarvell_add_test(look_and_feel_tests
    ${CMAKE_CURRENT_SOURCE_DIR}/look_and_feel_pictures_test.cpp
    ${CMAKE_CURRENT_SOURCE_DIR}/look_and_feel_knob_test.cpp
    ${CMAKE_CURRENT_SOURCE_DIR}/look_and_feel_buttons_test.cpp)

# The committed pictures and icons are exactly what the artwork generator draws today.
add_test(NAME artwork_reproduces_committed_pictures
    COMMAND tarvell_artwork check ${PROJECT_SOURCE_DIR}/resources)
set_tests_properties(artwork_reproduces_committed_pictures PROPERTIES LABELS unit TIMEOUT 300)
