# Identity and host contract, checked from the outside on the built bundle.
include(${CMAKE_CURRENT_LIST_DIR}/host/vst3_host.cmake)
