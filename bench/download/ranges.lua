-- GETs of random 64 KiB ranges, starting at multiples of RANGE_ALIGN bytes
-- (4096 unless set; 1 for any offset), of the file at the URL's path;
-- RANGE_FILE_SIZE is its size in bytes.
package.path = os.getenv("BENCH_DIR") .. "/?.lua;" .. package.path
require "report"

local size = tonumber(os.getenv("RANGE_FILE_SIZE"))
local piece = 65536
local align = tonumber(os.getenv("RANGE_ALIGN") or "4096")

function setup(thread)
  thread:set("seed", math.random(1, 2^30))
end

function init(args)
  math.randomseed(seed or os.time())
end

function request()
  local first = math.random(0, math.floor((size - piece) / align)) * align
  return wrk.format(nil, nil, { Range = string.format("bytes=%d-%d", first, first + piece - 1) })
end

function done(summary, latency, requests) report(summary, latency) end
