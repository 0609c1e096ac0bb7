-- PUT of 1 MiB bodies below the URL given: each thread cycles through 128
-- names of its own, so no two requests in flight write the same file.
package.path = os.getenv("BENCH_DIR") .. "/../download/?.lua;" .. package.path
require "report"

local auth = os.getenv("DAV_AUTH")
local body = string.rep("p", 1024 * 1024)
local threads = 0

function setup(thread)
  threads = threads + 1
  thread:set("tid", threads)
end

local n = 0
function request()
  n = n + 1
  local headers = { ["Content-Type"] = "application/octet-stream" }
  if auth and auth ~= "" then headers["Authorization"] = auth end
  return wrk.format("PUT", wrk.path .. "t" .. tid .. "-" .. (n % 128) .. ".bin", headers, body)
end

function done(summary, latency, requests) report(summary, latency) end
