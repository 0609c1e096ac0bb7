// Stands in for the web client until it is built into this folder: it shows
// the site's title and says where the server can be reached meanwhile.
(function () {
  "use strict";

  var app = document.getElementById("app");
  if (!app) return;

  var box = document.createElement("div");
  box.className = "pellix-placeholder";

  var logo = document.createElement("img");
  logo.src = "/dist/img/logo.36a43f36.svg";
  logo.alt = "";
  box.appendChild(logo);

  var title = document.createElement("h1");
  title.textContent = document.title || "Pellix";
  box.appendChild(title);

  var lines = [
    "The web client is not built yet.",
    "The JSON API and WebDAV (under /dav) are available.",
  ];
  for (var i = 0; i < lines.length; i++) {
    var p = document.createElement("p");
    p.textContent = lines[i];
    box.appendChild(p);
  }

  app.appendChild(box);
})();
