# The configure step's verdict on libjpeg's private interfaces: used only with a tested
# libjpeg-turbo whose self-test passed, and said why not otherwise.
include(${RANGE_FILE})
set(failures 0)
function(expect version selftest_ok why expected_use expected_text)
  vellumo_libjpeg_private_verdict(${version} ${selftest_ok} "${why}" use message)
  if(NOT "${use}" STREQUAL "${expected_use}" OR NOT message MATCHES "${expected_text}")
    message(SEND_ERROR "version ${version}, self-test ${selftest_ok}: got ${use} \"${message}\", "
                       "expected ${expected_use} matching \"${expected_text}\"")
  endif()
endfunction()
expect(2001005 ON "" ON "2\\.1\\.5 passed")
expect(2001000 ON "" ON "2\\.1\\.0 passed")
expect(2000008 ON "" OFF "2\\.0\\.8 is outside the range")
expect(3000001 ON "" OFF "3\\.0\\.1 is outside the range")
expect(3001000 ON "" OFF "3\\.1\\.0 is outside the range")
expect(2001005 OFF "block 0, coefficient 3: the file has 1 where 0 was handed back" OFF
       "2\\.1\\.5 failed the smaller encoder's self-test: block 0, coefficient 3")
expect(0 ON "" OFF "not libjpeg-turbo")
