cmake_policy(VERSION 3.25)
# cmake -DIN=content/settings.json -DOUT=<file> -P SampleSettings.cmake
# The installed sample's settings: the source tree's, with its paths into the
# tree taken out (the installed built-in resources are the default) or
# pointed at the files installed beside it.
file(READ "${IN}" json)
string(JSON json ERROR_VARIABLE missing REMOVE "${json}" engine resourcesFolder)
string(JSON json SET "${json}" host remoteConfigFile "\"sample-remote-config.json\"")
file(WRITE "${OUT}" "${json}\n")
