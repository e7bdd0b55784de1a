# The libjpeg-turbo releases whose private interfaces (the forward DCT's place in jpegint.h, the
# memory manager's coefficient arrays) the smaller encoder and the coefficient memory were tested
# with: the 2.1 series, run here with Debian 12's 2.1.5. 3.0 reworked jpegint.h for 12- and
# 16-bit samples.
set(VELLUMO_LIBJPEG_TESTED_MIN 2001000)
set(VELLUMO_LIBJPEG_TESTED_MAX 2001999)

# vellumo_libjpeg_private_verdict(VERSION SELFTEST_OK SELFTEST_WHY OUT_USE OUT_MESSAGE)
# VERSION: LIBJPEG_TURBO_VERSION_NUMBER (0 when not libjpeg-turbo); SELFTEST_OK: whether the
# self-test passed on that library. OUT_USE is ON when the private interfaces are to be used;
# OUT_MESSAGE says why not.
function(vellumo_libjpeg_private_verdict version selftest_ok selftest_why out_use out_message)
  math(EXPR major "${version} / 1000000")
  math(EXPR minor "(${version} / 1000) % 1000")
  math(EXPR patch "${version} % 1000")
  set(shown "${major}.${minor}.${patch}")
  if(version EQUAL 0)
    set(verdict OFF)
    set(message "libjpeg is not libjpeg-turbo")
  elseif(version LESS VELLUMO_LIBJPEG_TESTED_MIN OR version GREATER VELLUMO_LIBJPEG_TESTED_MAX)
    set(verdict OFF)
    set(message "libjpeg-turbo ${shown} is outside the range the smaller encoder was tested with (2.1.x)")
  elseif(NOT selftest_ok)
    set(verdict OFF)
    set(message "libjpeg-turbo ${shown} failed the smaller encoder's self-test: ${selftest_why}")
  else()
    set(verdict ON)
    set(message "libjpeg-turbo ${shown} passed the smaller encoder's self-test")
  endif()
  set(${out_use} ${verdict} PARENT_SCOPE)
  set(${out_message} "${message}" PARENT_SCOPE)
endfunction()
