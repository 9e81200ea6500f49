# cmake -DTTL=<dsp.ttl> -P TarvellLv2Mailto.cmake
# The framework writes the maker's e-mail into the LV2 description as a bare address in angle
# brackets, which RDF readers resolve as a file next to the bundle. A mailto: IRI is what it means.
file(READ "${TTL}" _ttl)
string(REGEX REPLACE "foaf:mbox <([^:>]+@[^>]+)>" "foaf:mbox <mailto:\\1>" _fixed "${_ttl}")
if(NOT _fixed STREQUAL _ttl)
    file(WRITE "${TTL}" "${_fixed}")
endif()
