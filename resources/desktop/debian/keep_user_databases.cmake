# Run by CPack after it installed the files of a package into its staging directory. In the Debian package the
# user's two databases become fresh copies aside in share/orvelle, which the package's postinst puts in place
# only where none are, so that an upgrade never replaces the records and lists kept there.
if(NOT CPACK_GENERATOR STREQUAL "DEB")
  return()
endif()
file(GLOB_RECURSE found "${CPACK_TEMPORARY_DIRECTORY}/*/lib/orvelle/database/cruiseData.sqlite")
if(NOT found)
  message(FATAL_ERROR "keep_user_databases: no lib/orvelle/database in ${CPACK_TEMPORARY_DIRECTORY}")
endif()
get_filename_component(database "${found}" DIRECTORY)
get_filename_component(prefix "${database}/../../.." ABSOLUTE)
file(MAKE_DIRECTORY "${prefix}/share/orvelle")
foreach(db cruiseData localData)
  file(RENAME "${database}/${db}.sqlite" "${prefix}/share/orvelle/${db}.sqlite")
endforeach()
