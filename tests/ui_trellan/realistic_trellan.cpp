/*
 * Fills a test server with one fixed, cross-linked set of German data and builds the matching
 * signed-in user. The JSON texts become the server's lists through items(), and
 * seedRealisticTrellan() then derives the by-id maps and the image lists from those lists, so a
 * record looks the same in a list and in its details. Ids and picture paths tie the texts
 * together, and nothing here checks them: a change in one text has to be carried to the others by
 * hand. The screenshot tests also count the records and look for single titles.
 */
#include "realistic_trellan.h"

#include "support/ui/realistic_account.h"

namespace mervo::trellan::test_ui {
namespace {

// Each person has two ids: the profile id and, inside "user", a user id ten times as large, as
// with 7 and 70. Tasks and teams refer to the profile id. As in the other texts, the raw string
// ends at the first closing bracket followed directly by a quote, so a JSON value must not end in
// a closing bracket.
const char* const kPeople = R"([
  {"id": 7, "user": {"id": 70, "first_name": "Eva", "last_name": "Lindqvist"}},
  {"id": 8, "user": {"id": 80, "first_name": "Jonas", "last_name": "Keller"}},
  {"id": 9, "user": {"id": 90, "first_name": "Mira", "last_name": "Schulte"}},
  {"id": 10, "user": {"id": 100, "first_name": "Tobias", "last_name": "Brandt"}},
  {"id": 11, "user": {"id": 110, "first_name": "Lea", "last_name": "Vogt"}}
])";

// The reference list of the effects. Programmes and ideas carry their own copies of these entries
// with a rating added, so a new title or description has to be changed there too. The dialog test
// expects the description of effect 1, word for word, from the copy in programme 1.
const char* const kEffects = R"([
  {"id": 1, "title": "CO₂ einsparen", "icon_name": "co2",
   "description": "Weniger Ausstoß durch geringeren Strom- und Wärmebedarf"},
  {"id": 2, "title": "Kosten senken", "icon_name": "savings",
   "description": "Niedrigere Betriebskosten für Strom, Wasser und Material"},
  {"id": 3, "title": "Wasser sparen", "icon_name": "water",
   "description": "Trinkwasser dort ersetzen, wo Regenwasser genügt"},
  {"id": 4, "title": "Zusammenarbeit stärken", "icon_name": "groups",
   "description": "Teams arbeiten abteilungsübergreifend an einem Ziel"}
])";

// Unlike the effects, these entries have no icon name. Idea 201 holds a copy of barrier 1; the
// other two appear in this list alone.
const char* const kBarriers = R"([
  {"id": 1, "title": "Hohe Anfangskosten", "description": "Die Anschaffung rechnet sich erst nach Jahren"},
  {"id": 2, "title": "Fehlende Zeit", "description": "Neben dem Tagesgeschäft bleibt wenig Raum"},
  {"id": 3, "title": "Genehmigung nötig", "description": "Vermieter oder Behörde müssen zustimmen"}
])";

// Idea 201 names supporter 2 with the same title and description; a change here belongs there as
// well.
const char* const kSupporters = R"([
  {"id": 1, "title": "Geschäftsführung", "description": "Trägt das Programm und gibt das Budget frei"},
  {"id": 2, "title": "Haustechnik", "description": "Kennt die Anlagen und setzt Umbauten um"},
  {"id": 3, "title": "Betriebsrat", "description": "Spricht für die Belegschaft"}
])";

// The fields without content are empty strings, not absent keys, and just the first method has a
// unit. Tasks 302, 301 and 305 use the methods 1, 2 and 3 in that order, so each method occurs in
// a task.
const char* const kMethods = R"([
  {"id": 1, "title": "Verbrauchsmessung", "description": "Zähler monatlich ablesen und auswerten",
   "category": "Messen", "distributor": "", "url": "", "unit": "kWh"},
  {"id": 2, "title": "Workshop", "description": "Ideen gemeinsam sammeln und bewerten",
   "category": "Beteiligung", "distributor": "", "url": "", "unit": ""},
  {"id": 3, "title": "Umfrage", "description": "Gewohnheiten der Belegschaft erfragen",
   "category": "Beteiligung", "distributor": "", "url": "", "unit": ""}
])";

// Tasks 301 and 303 use type 1 and task 302 uses type 2. "Jährlich" is used by no task and is
// there for the list alone.
const char* const kTaskTypes = R"([
  {"id": 1, "title": "Einmalig"}, {"id": 2, "title": "Monatlich"}, {"id": 3, "title": "Jährlich"}
])";

// Three programmes that get sparser from first to last, so readers meet absent keys as well as
// filled ones. The budget comes as a string ("18500.00"), as a number (7200) and not at all. Each
// current work step must also stand in the programme's own "worksteps", such as 12 among 11, 12
// and 13. The nested ideas and tasks repeat title and status of the records in kIdeas and kTasks,
// and the two have to agree.
const char* const kProgrammes = R"([
  {"id": 1, "title": "Energie sparen im Büro",
   "description": "Strom- und Wärmeverbrauch der Verwaltung bis Ende 2024 um ein Fünftel senken: Licht, Heizung und Geräte auf den Prüfstand.",
   "goal": "20 % weniger Strom und Wärme bis Dezember 2024",
   "category": {"id": 1, "title": "Energie", "image_url": "/media/categories/energie.png"},
   "target_group": {"id": 2, "title": "Alle Mitarbeitenden"},
   "state": 2, "budget": "18500.00",
   "company": {"id": 3, "company_name": "Grünwerk Logistik GmbH"},
   "created_by": {"id": 7, "user": {"id": 70, "first_name": "Eva", "last_name": "Lindqvist"}},
   "created_at": "2023-05-08T08:30:00Z", "updated_at": "2023-11-10T14:05:00Z",
   "current_workstep": {"id": 12, "display_name": "Umsetzung"},
   "worksteps": [{"id": 11, "display_name": "Analyse"}, {"id": 12, "display_name": "Umsetzung"},
                 {"id": 13, "display_name": "Auswertung"}],
   "potential_effects": [
     {"id": 1, "title": "CO₂ einsparen", "icon_name": "co2", "rating": 3,
      "description": "Weniger Ausstoß durch geringeren Strom- und Wärmebedarf"},
     {"id": 2, "title": "Kosten senken", "icon_name": "savings", "rating": 2,
      "description": "Niedrigere Betriebskosten für Strom, Wasser und Material"}],
   "methods": [{"id": 1, "title": "Verbrauchsmessung", "description": "Zähler monatlich ablesen und auswerten"},
               {"id": 2, "title": "Workshop", "description": "Ideen gemeinsam sammeln und bewerten"}],
   "ideas": [{"id": 201, "title": "Bewegungsmelder in den Fluren", "status": 1},
             {"id": 202, "title": "Server nachts herunterfahren", "status": 1},
             {"id": 203, "title": "Heizkörper-Thermostate programmieren", "status": 2}],
   "tasks": [{"id": 301, "title": "Angebote für Bewegungsmelder einholen", "status": 3},
             {"id": 302, "title": "Zählerstände erfassen", "status": 2},
             {"id": 303, "title": "Thermostate im 2. OG tauschen", "status": 1}],
   "user_profiles": [
     {"id": 7, "user": {"id": 70, "first_name": "Eva", "last_name": "Lindqvist"}},
     {"id": 8, "user": {"id": 80, "first_name": "Jonas", "last_name": "Keller"}},
     {"id": 9, "user": {"id": 90, "first_name": "Mira", "last_name": "Schulte"}}]},
  {"id": 2, "title": "Regenwasser für den Hof",
   "description": "Das Dachwasser der Lagerhalle sammeln und für die Grünflächen und die Fahrzeugwäsche nutzen.",
   "goal": "300 m³ Trinkwasser im Jahr ersetzen",
   "category": {"id": 2, "title": "Wasser", "image_url": "/media/categories/wasser.png"},
   "target_group": {"id": 3, "title": "Standort Nord"},
   "state": 2, "budget": 7200,
   "company": {"id": 3, "company_name": "Grünwerk Logistik GmbH"},
   "created_by": {"id": 9, "user": {"id": 90, "first_name": "Mira", "last_name": "Schulte"}},
   "created_at": "2023-07-19T10:00:00Z",
   "current_workstep": {"id": 21, "display_name": "Planung"},
   "worksteps": [{"id": 21, "display_name": "Planung"}, {"id": 22, "display_name": "Bau"}],
   "potential_effects": [{"id": 3, "title": "Wasser sparen", "icon_name": "water", "rating": 3,
                          "description": "Trinkwasser dort ersetzen, wo Regenwasser genügt"}],
   "ideas": [{"id": 204, "title": "Zisterne unter dem Parkplatz", "status": 1}],
   "tasks": [{"id": 304, "title": "Dachfläche vermessen", "status": 3}],
   "user_profiles": [{"id": 9, "user": {"id": 90, "first_name": "Mira", "last_name": "Schulte"}},
                     {"id": 10, "user": {"id": 100, "first_name": "Tobias", "last_name": "Brandt"}}]},
  {"id": 3, "title": "Mobilität 2030",
   "description": "Wege zur Arbeit und Dienstreisen klimafreundlicher machen: Jobrad, Fahrgemeinschaften und E-Flotte.",
   "goal": "Die Hälfte der Arbeitswege ohne eigenes Auto",
   "category": {"id": 3, "title": "Mobilität", "image_url": "/media/categories/mobilitaet.png"},
   "target_group": {"id": 2, "title": "Alle Mitarbeitenden"},
   "state": 1,
   "company": {"id": 3, "company_name": "Grünwerk Logistik GmbH"},
   "created_by": {"id": 8, "user": {"id": 80, "first_name": "Jonas", "last_name": "Keller"}},
   "created_at": "2023-09-04T07:45:00Z",
   "current_workstep": {"id": 31, "display_name": "Analyse"},
   "worksteps": [{"id": 31, "display_name": "Analyse"}],
   "ideas": [{"id": 205, "title": "Fahrgemeinschafts-Börse im Intranet", "status": 2},
             {"id": 206, "title": "Firmenwagen als Verbrenner behalten", "status": 3}],
   "user_profiles": [{"id": 8, "user": {"id": 80, "first_name": "Jonas", "last_name": "Keller"}},
                     {"id": 11, "user": {"id": 110, "first_name": "Lea", "last_name": "Vogt"}}]}
])";

// Six ideas; "trellan" is the bare id of the programme: 201 to 203 belong to 1, 204 to 2, and 205
// and 206 to 3, matching the programmes' nested lists. Idea 201 is the full one, with photos, a
// task and write permission. The others leave keys out: 205 and 206 have no budget, 206 has no
// effects either, and the budget of 203 is a fraction, 1850.5. The test of the list with a draft
// counts on exactly six here.
const char* const kIdeas = R"([
  {"id": 201, "title": "Bewegungsmelder in den Fluren",
   "description": "In den Fluren und Teeküchen brennt das Licht oft den ganzen Tag. Bewegungsmelder schalten es nur ein, wenn jemand da ist.",
   "status": 1, "state": 2, "trellan": 1, "budget": 2400, "scope": "Verwaltung, alle Etagen",
   "scale_effectivity": 4, "scale_doability": 5, "has_write_permissions": true,
   "created_by": {"id": 7, "user": {"id": 70, "first_name": "Eva", "last_name": "Lindqvist"}},
   "created_at": "2023-06-12T09:20:00Z", "updated_at": "2023-11-02T16:40:00Z",
   "potential_effects": [{"id": 1, "title": "CO₂ einsparen", "icon_name": "co2", "rating": 2},
                         {"id": 2, "title": "Kosten senken", "icon_name": "savings", "rating": 3}],
   "barriers": [{"id": 1, "title": "Hohe Anfangskosten", "description": "Die Anschaffung rechnet sich erst nach Jahren"}],
   "supporters": [{"id": 2, "title": "Haustechnik", "description": "Kennt die Anlagen und setzt Umbauten um"}],
   "methods": [{"id": 1, "title": "Verbrauchsmessung"}],
   "user_profiles": [{"id": 7, "display_name": "Eva Lindqvist"}, {"id": 8, "display_name": "Jonas Keller"}],
   "images": [{"id": 401, "image_url": "/media/ideas/201/flur.png"},
              {"id": 402, "image_url": "/media/ideas/201/teekueche.png"},
              {"id": 403, "image_url": "/media/ideas/201/schalter.png"}],
   "tasks": [{"id": 301, "title": "Angebote für Bewegungsmelder einholen", "status": 3, "state": 2,
              "completed": true}]},
  {"id": 202, "title": "Server nachts herunterfahren",
   "description": "Die Testserver im Keller laufen rund um die Uhr, werden aber nur tagsüber gebraucht.",
   "status": 1, "state": 1, "trellan": 1, "budget": 0, "has_write_permissions": true,
   "created_by": {"id": 8, "user": {"id": 80, "first_name": "Jonas", "last_name": "Keller"}},
   "created_at": "2023-08-30T13:10:00Z",
   "potential_effects": [{"id": 1, "title": "CO₂ einsparen", "icon_name": "co2", "rating": 1}]},
  {"id": 203, "title": "Heizkörper-Thermostate programmieren",
   "description": "Programmierbare Thermostate senken die Temperatur abends und am Wochenende.",
   "status": 2, "state": 2, "trellan": 1, "budget": 1850.5,
   "created_by": {"id": 9, "user": {"id": 90, "first_name": "Mira", "last_name": "Schulte"}},
   "created_at": "2023-09-21T11:00:00Z",
   "potential_effects": [{"id": 2, "title": "Kosten senken", "icon_name": "savings", "rating": 2}]},
  {"id": 204, "title": "Zisterne unter dem Parkplatz",
   "description": "Eine Zisterne mit 20 m³ fängt das Wasser vom Hallendach auf.",
   "status": 1, "state": 2, "trellan": 2, "budget": 9800,
   "created_by": {"id": 9, "user": {"id": 90, "first_name": "Mira", "last_name": "Schulte"}},
   "created_at": "2023-07-25T08:15:00Z",
   "potential_effects": [{"id": 3, "title": "Wasser sparen", "icon_name": "water", "rating": 3}]},
  {"id": 205, "title": "Fahrgemeinschafts-Börse im Intranet",
   "description": "Wer aus derselben Richtung kommt, findet sich über eine einfache Liste im Intranet.",
   "status": 2, "state": 1, "trellan": 3,
   "created_by": {"id": 11, "user": {"id": 110, "first_name": "Lea", "last_name": "Vogt"}},
   "created_at": "2023-10-05T15:30:00Z",
   "potential_effects": [{"id": 4, "title": "Zusammenarbeit stärken", "icon_name": "groups", "rating": 2}]},
  {"id": 206, "title": "Firmenwagen als Verbrenner behalten",
   "description": "Verworfen: die Flotte wird ab 2024 elektrisch.",
   "status": 3, "state": 1, "trellan": 3,
   "created_by": {"id": 8, "user": {"id": 80, "first_name": "Jonas", "last_name": "Keller"}},
   "created_at": "2023-09-12T09:00:00Z"}
])";

// Five tasks; here "trellan" is an object with id and title, not the bare number used in the
// ideas. "users" holds profile ids, and "task_users" must name the same people: task 302 has [7,
// 9] and entries for 7 and 9. "date" is a plain day, while the other times are full UTC stamps.
// Both completed tasks, 301 and 304, mark their assignee as done, but just 301 has a
// "completed_at", three days before its date.
const char* const kTasks = R"([
  {"id": 301, "title": "Angebote für Bewegungsmelder einholen",
   "description": "Drei Angebote von Elektrofachbetrieben aus der Region anfragen und vergleichen.",
   "date": "2023-10-15", "status": 3, "state": 2, "completed": true,
   "completed_at": "2023-10-12T10:30:00Z", "budget": 0,
   "trellan": {"id": 1, "title": "Energie sparen im Büro"},
   "idea": {"id": 201, "title": "Bewegungsmelder in den Fluren"},
   "workstep": {"id": 12, "display_name": "Umsetzung"},
   "method": {"id": 2, "title": "Workshop"}, "type": {"id": 1, "title": "Einmalig"},
   "users": [8], "task_users": [{"id": 501, "user_profile": 8, "display_name": "Jonas Keller",
                                 "is_done": true}],
   "created_by": {"id": 7, "user": {"id": 70, "first_name": "Eva", "last_name": "Lindqvist"}},
   "created_at": "2023-09-01T08:00:00Z"},
  {"id": 302, "title": "Zählerstände erfassen",
   "description": "Am ersten Werktag jedes Monats Strom- und Wärmezähler ablesen und in die Tabelle eintragen.",
   "control_method": "Vergleich mit der Abrechnung des Versorgers",
   "additional_info": "Zähler im Keller, Raum K.04; Schlüssel beim Empfang.",
   "date": "2023-12-01", "status": 2, "state": 2, "completed": false, "budget": 150,
   "unit": 1, "has_write_permissions": true,
   "trellan": {"id": 1, "title": "Energie sparen im Büro"},
   "workstep": {"id": 12, "display_name": "Umsetzung"},
   "method": {"id": 1, "title": "Verbrauchsmessung"}, "type": {"id": 2, "title": "Monatlich"},
   "users": [7, 9], "task_users": [{"id": 502, "user_profile": 7, "display_name": "Eva Lindqvist"},
                                   {"id": 503, "user_profile": 9, "display_name": "Mira Schulte"}],
   "created_by": {"id": 7, "user": {"id": 70, "first_name": "Eva", "last_name": "Lindqvist"}},
   "created_at": "2023-06-20T12:00:00Z"},
  {"id": 303, "title": "Thermostate im 2. OG tauschen",
   "description": "Die alten Ventile gegen programmierbare Thermostate tauschen.",
   "date": "2024-01-19", "status": 1, "state": 1, "completed": false, "budget": 980,
   "trellan": {"id": 1, "title": "Energie sparen im Büro"},
   "idea": {"id": 203, "title": "Heizkörper-Thermostate programmieren"},
   "type": {"id": 1, "title": "Einmalig"},
   "users": [10], "task_users": [{"id": 504, "user_profile": 10, "display_name": "Tobias Brandt"}],
   "created_at": "2023-10-30T09:45:00Z"},
  {"id": 304, "title": "Dachfläche vermessen",
   "description": "Die entwässerte Fläche des Hallendachs bestimmen.",
   "date": "2023-08-10", "status": 3, "state": 2, "completed": true,
   "trellan": {"id": 2, "title": "Regenwasser für den Hof"},
   "users": [9], "task_users": [{"id": 505, "user_profile": 9, "display_name": "Mira Schulte",
                                 "is_done": true}],
   "created_at": "2023-07-20T10:00:00Z"},
  {"id": 305, "title": "Umfrage zum Arbeitsweg auswerten",
   "description": "Die Antworten der Umfrage vom September zusammenfassen.",
   "date": "2023-11-03", "status": 4, "state": 1, "completed": false,
   "trellan": {"id": 3, "title": "Mobilität 2030"},
   "method": {"id": 3, "title": "Umfrage"},
   "users": [11], "task_users": [{"id": 506, "user_profile": 11, "display_name": "Lea Vogt"}],
   "created_at": "2023-09-15T14:20:00Z"}
])";

// Turns a JSON array into a vector with one element per record, in the order of the text. The
// elements are copied, so the result does not depend on the parsed array after the return.
std::vector<Json> items(const char* text) {
  std::vector<Json> out;
  for (const Json& item : parseJson(QByteArray(text))) out.push_back(item);
  return out;
}

}  // namespace

// Meant for a fresh server. Lists and map entries are replaced, but images are appended, so a
// second call would leave idea 201 with six pictures instead of three. The lists must be filled
// before the loops, which read them back.
void seedRealisticTrellan(test::TrellanTestServer& server) {
  // The adjacent raw strings join into a single JSON object, so the comma at the end of the first
  // piece matters. The id is the profile id 7, as in kPeople, and company 3 is the one the
  // programmes belong to.
  server.profile = parseJson(
      QByteArray(R"({"id": 7, "user": {"id": 70, "first_name": "Eva", "last_name": "Lindqvist"},)"
                 R"( "company": {"id": 3, "company_name": "Grünwerk Logistik GmbH"},)"
                 R"( "role": "Nachhaltigkeitsmanager:in"})"));
  // list() hands out the stored list itself, so an assignment replaces what the server holds under
  // that name. Tests use the same way to empty a list and put it back.
  server.list("user-profiles") = items(kPeople);
  server.list("potential-effects") = items(kEffects);
  server.list("barriers") = items(kBarriers);
  server.list("supporters") = items(kSupporters);
  server.list("methods") = items(kMethods);
  server.list("task-types") = items(kTaskTypes);
  server.list("trellans") = items(kProgrammes);
  server.list("ideas") = items(kIdeas);
  server.list("tasks") = items(kTasks);
  // The map holds copies. A test that later clears the list leaves the details by id untouched,
  // and a change to one record has to be made in both places. The id is read without a check, so
  // each record needs a numeric "id".
  for (const Json& t : server.list("trellans")) server.trellans[t["id"].get<qint64>()] = t;
  for (const Json& idea : server.list("ideas")) {
    // The same id is the key for the idea and for its pictures.
    const qint64 id = idea["id"].get<qint64>();
    server.ideas[id] = idea;
    // The idea is const, so looking up an absent key would not create it and is not allowed;
    // contains() has to come first. Just idea 201 has pictures, and the other ideas get no entry
    // in server.images.
    if (idea.contains("images")) {
      for (const Json& image : idea["images"]) server.images[id].push_back(image);
    }
  }
  // Same scheme as for the programmes: task 302 in the list becomes server.tasks[302].
  for (const Json& task : server.list("tasks")) server.tasks[task["id"].get<qint64>()] = task;
  // Counts up by one per picture, so the six paths get the seeds 11 to 16 in every run. A path
  // inserted in the middle would shift the seeds of those after it, and with them the screenshots;
  // new paths belong at the end.
  unsigned seed = 11;
  // These must equal the "image_url" values above, character for character: three category
  // pictures of the programmes and three photos of idea 201. A new picture in the JSON needs an
  // entry here as well.
  for (const char* path : {"/media/categories/energie.png", "/media/categories/wasser.png",
                           "/media/categories/mobilitaet.png", "/media/ideas/201/flur.png",
                           "/media/ideas/201/teekueche.png", "/media/ideas/201/schalter.png"}) {
    server.media[path] = test::RealisticAccount::picture(640, 400, seed++);
  }
  // Lies well above the ids in the texts, the largest of which is 506, so ids counted up from here
  // cannot meet a seeded one.
  server.nextId = 1000;
}

// Built by hand and not read from server.profile, so id, first name, company and role have to be
// kept in step with the profile set above.
TrellanUser realisticTrellanUser() {
  TrellanUser user;
  // The profile id 7, not the user id 70; "users" in the tasks refers to people by this number.
  user.id = kRealisticMe;
  user.firstName = QStringLiteral("Eva");
  // Id and name repeat the company in the profile and in the three programmes.
  user.company = Company{3, QStringLiteral("Grünwerk Logistik GmbH")};
  user.role = TrellanRole::nachhaltigkeitsmanagerin;
  return user;
}

}  // namespace mervo::trellan::test_ui
