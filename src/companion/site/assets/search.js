// The site's search: the words of the index's parts (search/index-N.js), folded as the plans'
// words were (case and accents do not matter), each found anywhere inside a word; a plan is
// listed when it holds every word asked for. Nothing is fetched: the index came with the page.
"use strict";

(function () {
  const kShown = 200;
  const kOwnFolds = { "\u00df": "s", "\u00e6": "a", "\u0192": "f" };

  function fold(text) {
    return text.normalize("NFD").replace(/\p{M}/gu, "").toLowerCase()
      .replace(/[\u00df\u00e6\u0192]/g, (c) => kOwnFolds[c]);
  }

  function plansOf(entry) {
    const plans = [];
    let at = 0;
    for (const gap of entry.split(" ")) {
      if (gap === "") continue;
      at = plans.length === 0 ? parseInt(gap, 36) : at + parseInt(gap, 36);
      plans.push(at);
    }
    return plans;
  }

  // The plans of `part` that hold every word of the query, as [part, plan] pairs.
  function find(part, query) {
    let found = null;
    for (const word of fold(query).split(/[^\p{L}\p{N}]+/u)) {
      if (word === "") continue;
      const these = new Set();
      part.folded.forEach((held, i) => {
        if (held.includes(word)) for (const p of plansOf(part.plansOf[i])) these.add(p);
      });
      found = found === null ? these : new Set([...found].filter((p) => these.has(p)));
      if (found.size === 0) break;
    }
    return found === null ? [] : [...found].sort((a, b) => a - b).map((p) => [part, p]);
  }

  function show(results, plans, query) {
    results.replaceChildren();
    const summary = document.createElement("p");
    summary.textContent = plans.length === 0 ? "No plan holds \u201c" + query + "\u201d."
      : (plans.length === 1 ? "1 plan" : plans.length + " plans") + " hold \u201c" + query +
        "\u201d" + (plans.length > kShown ? "; the first " + kShown + " are listed." : ".");
    results.append(summary);
    const list = document.createElement("ul");
    for (const p of plans.slice(0, kShown)) {
      const [title, cls, date, page] = p[0].plans[p[1]];
      const item = document.createElement("li");
      const link = document.createElement("a");
      link.href = page;
      link.textContent = title || "(no title)";
      item.append(link, " (" + [cls, date].filter((t) => t).join(", ") + ")");
      list.append(item);
    }
    results.append(list);
  }

  function start() {
    const form = document.getElementById("search-form");
    const parts = window.QB_SEARCH_INDEX;
    if (!form || !parts) return;
    for (const part of parts) part.folded = part.words.split("\n").map(fold);
    const input = document.getElementById("search-words");
    const results = document.getElementById("search-results");
    document.getElementById("search-needs-script").hidden = true;
    form.hidden = false;
    const run = () => {
      const query = input.value.trim();
      if (query !== "") show(results, parts.flatMap((part) => find(part, query)), query);
    };
    form.addEventListener("submit", (event) => {
      event.preventDefault();
      history.replaceState(null, "", "?q=" + encodeURIComponent(input.value));
      run();
    });
    const asked = new URLSearchParams(location.search).get("q");
    if (asked) {
      input.value = asked;
      run();
    }
  }

  document.addEventListener("DOMContentLoaded", start);
})();
