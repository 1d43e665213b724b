# Run by CPack once it has installed the package's files into its staging
# folder, before it packs them: every folder there becomes 0755. install()
# asks for that mode, but mkdir takes the builder's umask off it, so a
# package built under umask 077 would hold folders only root could enter.
# Files keep the modes install() set, which no umask changes.
file(GLOB_RECURSE gridviewStaged LIST_DIRECTORIES true "${CPACK_TEMPORARY_DIRECTORY}/*")
foreach(entry IN LISTS gridviewStaged)
  if(IS_DIRECTORY "${entry}" AND NOT IS_SYMLINK "${entry}")
    file(CHMOD "${entry}" PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ
                                      WORLD_EXECUTE)
  endif()
endforeach()
