-- PUT of 1 MiB bodies below the URL given: each thread cycles through 128
-- names of its own, so no two requests in flight write the same file (a
-- second PUT of a name still being written is refused with 423 Locked by
-- pellix, and counts as non-2xx).
--
-- The requests are built once per thread, before the clock starts: building
-- a 1 MiB Lua string per request cost wrk about 3 ms of CPU each, twice what
-- either server spends on a PUT, so the figures were the client's. This
-- holds 128 MiB per thread in wrk.
package.path = os.getenv("BENCH_DIR") .. "/../download/?.lua;" .. package.path
require "report"

local auth = os.getenv("DAV_AUTH")
local names = 128
local threads = 0
local requests = {}

function setup(thread)
  threads = threads + 1
  thread:set("tid", threads)
end

function init(args)
  local body = string.rep("p", 1024 * 1024)
  local headers = { ["Content-Type"] = "application/octet-stream" }
  if auth and auth ~= "" then headers["Authorization"] = auth end
  for i = 0, names - 1 do
    requests[i] = wrk.format("PUT", wrk.path .. "t" .. tid .. "-" .. i .. ".bin", headers, body)
  end
end

local n = 0
function request()
  n = n + 1
  return requests[n % names]
end

function done(summary, latency, requests) report(summary, latency) end
